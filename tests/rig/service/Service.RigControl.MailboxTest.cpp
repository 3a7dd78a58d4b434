// The latest-wins snapshot mailbox and its main-thread delivery.
#include "Service.RigControl.Mailbox.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace Service::RigControl;

namespace {

TRigSnapshot SnapWithFreq(std::int64_t AHz)
{
    TRigSnapshot s;
    s.FreqAHz = AHz;
    return s;
}

} // namespace

TEST(RigUiSnapshotMailbox, OnlyFirstEnqueueAsksForDeliveryAndLatestWins)
{
    TRigUiSnapshotMailbox mb;
    int calls = 0;
    auto cb = [&](const TRigSnapshot&) { ++calls; };
    EXPECT_TRUE(mb.Enqueue(SnapWithFreq(1), cb));
    EXPECT_FALSE(mb.Enqueue(SnapWithFreq(2), cb));
    EXPECT_FALSE(mb.Enqueue(SnapWithFreq(3), cb));

    TRigSnapshot out;
    TRigSnapshotCallback outCb;
    ASSERT_TRUE(mb.TryDequeue(out, outCb));
    EXPECT_EQ(out.FreqAHz, 3);
    ASSERT_TRUE(outCb);
    // Nothing left, and the next store asks for a new delivery.
    EXPECT_FALSE(mb.TryDequeue(out, outCb));
    EXPECT_TRUE(mb.Enqueue(SnapWithFreq(4), cb));
}

TEST(RigUiSnapshotMailbox, CancelKeepsQueuedMarkUntilTheQueuedCallRuns)
{
    TRigUiSnapshotMailbox mb;
    auto cb = [](const TRigSnapshot&) {};
    ASSERT_TRUE(mb.Enqueue(SnapWithFreq(1), cb));
    mb.CancelPending(false);
    // A delivery is still on its way: a new store rides on it.
    EXPECT_FALSE(mb.Enqueue(SnapWithFreq(2), cb));
    mb.CancelPending(false);
    TRigSnapshot out;
    TRigSnapshotCallback outCb;
    EXPECT_FALSE(mb.TryDequeue(out, outCb));      // the queued call finds nothing...
    EXPECT_TRUE(mb.Enqueue(SnapWithFreq(3), cb)); // ...and cleared the mark
}

// A change read on the main thread without a delivery replaces what a delivery on
// its way would bring, and asks for none of its own.
TEST(RigUiSnapshotMailbox, RefreshReplacesOnlyWhatIsPending)
{
    TRigUiSnapshotMailbox mb;
    auto cb = [](const TRigSnapshot&) {};
    TRigSnapshot out;
    TRigSnapshotCallback outCb;
    mb.RefreshPending(SnapWithFreq(9)); // nothing pending: nothing to deliver
    EXPECT_FALSE(mb.TryDequeue(out, outCb));

    ASSERT_TRUE(mb.Enqueue(SnapWithFreq(1), cb));
    mb.RefreshPending(SnapWithFreq(2));
    EXPECT_FALSE(mb.Enqueue(SnapWithFreq(3), cb)); // still the one delivery on its way
    mb.RefreshPending(SnapWithFreq(4));
    ASSERT_TRUE(mb.TryDequeue(out, outCb));
    EXPECT_EQ(out.FreqAHz, 4);

    ASSERT_TRUE(mb.Enqueue(SnapWithFreq(5), cb));
    mb.CancelPending(true);
    mb.RefreshPending(SnapWithFreq(6));
    EXPECT_FALSE(mb.TryDequeue(out, outCb));
}

TEST(RigUiSnapshotMailbox, DetachRefusesEverythingForGood)
{
    TRigUiSnapshotMailbox mb;
    auto cb = [](const TRigSnapshot&) {};
    mb.Enqueue(SnapWithFreq(1), cb);
    mb.CancelPending(true);
    TRigSnapshot out;
    TRigSnapshotCallback outCb;
    EXPECT_FALSE(mb.TryDequeue(out, outCb));
    EXPECT_FALSE(mb.Enqueue(SnapWithFreq(2), cb));
    EXPECT_FALSE(mb.TryDequeue(out, outCb));
}

TEST(RigUiSnapshotMailbox, AStoreWithoutReceiverIsNotDelivered)
{
    TRigUiSnapshotMailbox mb;
    mb.Enqueue(SnapWithFreq(1), nullptr);
    TRigSnapshot out;
    TRigSnapshotCallback outCb;
    EXPECT_FALSE(mb.TryDequeue(out, outCb));
}

TEST(RigUiSnapshotMailbox, TwoHundredWorkerPublishesGiveOneMainThreadDeliveryOfTheLast)
{
    QObject context;
    auto mb = std::make_shared<TRigUiSnapshotMailbox>();
    std::vector<std::int64_t> delivered;
    std::vector<bool> onMain;
    TRigSnapshotCallback cb = [&](const TRigSnapshot& s) {
        delivered.push_back(s.FreqAHz);
        onMain.push_back(IsMainThread());
    };
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        for (int i = 1; i <= 200; ++i)
            PostThroughMailbox(&context, mb, SnapWithFreq(i), cb);
    });
    worker.join();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], 200);
    EXPECT_TRUE(onMain[0]);

    // The next burst is delivered again.
    std::thread([&] { PostThroughMailbox(&context, mb, SnapWithFreq(201), cb); }).join();
    QCoreApplication::processEvents();
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1], 201);
}

TEST(RigUiSnapshotMailbox, DeliveryToADeadContextIsDropped)
{
    auto mb = std::make_shared<TRigUiSnapshotMailbox>();
    int calls = 0;
    TRigSnapshotCallback cb = [&](const TRigSnapshot&) { ++calls; };
    {
        QObject context;
        std::thread([&] { PostThroughMailbox(&context, mb, SnapWithFreq(1), cb); }).join();
        std::thread([&] { QueueDirectDelivery(&context, cb, SnapWithFreq(2)); }).join();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}
