// Streaming over the stand-in bus: start's transfers and requests, the callbacks
// a transfer gives at each decimation, short, odd and failed transfers, stop and
// restart, close of a streaming receiver, and a cancellation that libusb returns
// only after stop has stopped waiting.

#include "SddcBus.h"

#include <libusb.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace SddcTest;
using namespace std::chrono_literals;

namespace {

using steady = std::chrono::steady_clock;

// What the callback saw, from the event thread.
struct Sink
{
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned> calls;
    std::vector<float> pairs;
    std::size_t keep_pairs = 0;  // pairs to keep (0: none)

    static void on_iq(const float* iq, unsigned count, void* user)
    {
        auto* self = static_cast<Sink*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->calls.push_back(count);
        const std::size_t room = self->keep_pairs * 2 > self->pairs.size() ? self->keep_pairs * 2 - self->pairs.size() : 0;
        self->pairs.insert(self->pairs.end(), iq, iq + std::min<std::size_t>(room, 2 * count));
        self->changed.notify_all();
    }
    std::size_t count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls.size();
    }
    std::vector<unsigned> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    bool wait_calls(std::size_t n, std::chrono::milliseconds limit = 5000ms)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, limit, [&] { return calls.size() >= n; });
    }
};

// One field of the stand-in's "bulk" answer.
long bulk_field(const std::string& name)
{
    const std::string all = bus("bulk");
    const auto at = all.find(name + "=");
    return at == std::string::npos ? -1 : std::stol(all.substr(at + name.size() + 1));
}

template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 5000ms)
{
    const auto end = steady::now() + limit;
    while (!pred())
    {
        if (steady::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The start and stop requests in the log, in order: "start" / "stop".
std::vector<std::string> start_stop()
{
    std::vector<std::string> out;
    for (const auto& r : requests())
    {
        if (r.find(" 40 AA ") != std::string::npos)
            out.push_back("start");
        else if (r.find(" 40 AB ") != std::string::npos)
            out.push_back("stop");
    }
    return out;
}

class Stream : public SddcBus
{
protected:
    // A receiver whose transfers stay in flight unless the script says otherwise.
    sddc_device* open(const std::string& device)
    {
        bus("add model=3;speed=4;" + device);
        sddc_device* dev = lib.open(0);
        EXPECT_NE(dev, nullptr);
        bus("clear");
        return dev;
    }
    void close(sddc_device* dev)
    {
        lib.close(dev);
        expect_nothing_open();
        EXPECT_EQ(bulk_field("badfree"), 0);
        EXPECT_EQ(bulk_field("inflight"), 0);
    }
};

}  // namespace

TEST_F(Stream, StartSubmitsSixteenTransfersAndStopTakesThemBack)
{
    sddc_device* dev = open("stream=hold");
    Sink sink;
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
    EXPECT_EQ(start_stop(), (std::vector<std::string>{"start"}));
    EXPECT_EQ(requests().front(), "1 40 AA 0000 0000 00 t=1000");
    EXPECT_EQ(bus("bulk"), "submitted=16 data=0 failed=0 cancelled=0 inflight=16 badfree=0 ep=81 len=131072 t=2000");
    EXPECT_EQ(dev->stream.streaming.load(), 1);
    EXPECT_EQ(dev->stream.pending.load(), 16);

    bus("clear");
    EXPECT_EQ(lib.stop_rx(dev), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"1 40 AB 0000 0000 00 t=1000"}));
    EXPECT_EQ(bulk_field("cancelled"), 16);
    EXPECT_EQ(dev->stream.streaming.load(), 0);
    for (auto* t : dev->stream.transfers)
        EXPECT_EQ(t, nullptr);
    EXPECT_EQ(sink.count(), 0u);

    bus("clear");
    EXPECT_EQ(lib.stop_rx(dev), 0);  // idle now: nothing sent
    EXPECT_TRUE(requests().empty());
    close(dev);
}

// One transfer of 65 536 samples at 64 MHz: 2048 pairs at decimation 32, 4096 at
// 16, two of 4096 at 8, four at 4; an odd byte is ignored.
TEST_F(Stream, OneTransferGivesCallbacksOfTheOutputBuffersSize)
{
    struct Case
    {
        unsigned decimation;
        std::string bytes;
        std::vector<unsigned> calls;
    };
    const Case cases[] = {
        {32, "ok", {2048}},
        {16, "ok", {4096}},
        {8, "ok", {4096, 4096}},
        {4, "ok", {4096, 4096, 4096, 4096}},
        {4, "131071", {4096, 4096, 4096, 4095}},
        {128, "ok", {512}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.decimation << " " << c.bytes);
        bus("reset");
        sddc_device* dev = open("bulk=" + c.bytes + ";stream=hold");
        ASSERT_EQ(lib.set_rates(dev, 64000000, c.decimation), 0);
        Sink sink;
        ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
        ASSERT_TRUE(sink.wait_calls(c.calls.size()));
        // The transfer went back out: 17 submissions, and nothing more arrives.
        ASSERT_TRUE(wait_for([] { return bulk_field("submitted") == 17; }));
        lib.stop_rx(dev);
        EXPECT_EQ(sink.seen(), c.calls);
        close(dev);
    }
}

// Under 2 bytes: no callback, and the transfer is resubmitted.
TEST_F(Stream, ATransferUnderTwoBytesIsResubmittedWithoutACallback)
{
    for (const char* bytes : {"0", "1"})
    {
        SCOPED_TRACE(bytes);
        bus("reset");
        sddc_device* dev = open(std::string("bulk=") + bytes + ",ok;stream=hold");
        Sink sink;
        ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
        // The first completion is the short one; the transfer goes out again and its
        // second completion carries the data.
        ASSERT_TRUE(sink.wait_calls(1));
        ASSERT_TRUE(wait_for([] { return bulk_field("submitted") == 18; }));
        lib.stop_rx(dev);
        EXPECT_EQ(sink.seen(), (std::vector<unsigned>{2048}));
        close(dev);
    }
}

// A transfer that does not complete normally leaves the set for good.
TEST_F(Stream, AFailedTransferLeavesTheSet)
{
    for (const char* outcome : {"timeout", "stall", "error", "overflow"})
    {
        SCOPED_TRACE(outcome);
        bus("reset");
        sddc_device* dev = open(std::string("bulk=") + outcome + ";stream=hold");
        Sink sink;
        ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
        ASSERT_TRUE(wait_for([&] { return dev->stream.pending.load() == 15; }));
        EXPECT_EQ(bulk_field("submitted"), 16);
        EXPECT_EQ(bulk_field("failed"), 1);
        EXPECT_EQ(dev->stream.streaming.load(), 1);
        lib.stop_rx(dev);
        EXPECT_EQ(sink.count(), 0u);
        close(dev);
    }
}

// When all 16 fail the callbacks end, but the receiver streams until stop.
TEST_F(Stream, AllTransfersFailingEndsTheCallbacksNotTheStream)
{
    sddc_device* dev = open("bulk=ok,ok,ok;stream=error");
    Sink sink;
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
    ASSERT_TRUE(wait_for([&] { return dev->stream.pending.load() == 0; }));
    EXPECT_EQ(sink.count(), 3u);
    EXPECT_EQ(dev->stream.streaming.load(), 1);
    bus("clear");
    lib.stop_rx(dev);
    EXPECT_EQ(start_stop(), (std::vector<std::string>{"stop"}));
    EXPECT_EQ(dev->stream.streaming.load(), 0);
    EXPECT_EQ(sink.count(), 3u);
    close(dev);
}

TEST_F(Stream, StartRefusesMissingArgumentsAndFailsWhenNothingIsSubmitted)
{
    sddc_device* dev = open("submit=fail");
    Sink sink;
    EXPECT_EQ(lib.start_rx(nullptr, &Sink::on_iq, &sink), -1);
    EXPECT_EQ(lib.start_rx(dev, nullptr, &sink), -1);
    sddc_device closed{};
    EXPECT_EQ(lib.start_rx(&closed, &Sink::on_iq, &sink), -1);
    EXPECT_EQ(lib.stop_rx(nullptr), 0);
    EXPECT_TRUE(requests().empty());

    EXPECT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), -2);
    EXPECT_EQ(start_stop(), (std::vector<std::string>{"start", "stop"}));
    EXPECT_EQ(dev->stream.streaming.load(), 0);
    EXPECT_EQ(bulk_field("submitted"), 0);
    for (auto* t : dev->stream.transfers)
        EXPECT_EQ(t, nullptr);
    close(dev);
}

// A start on a streaming receiver stops the old stream first; the new callback
// and user pointer take over.
TEST_F(Stream, StartWhileStreamingStopsTheOldStreamFirst)
{
    sddc_device* dev = open("");
    Sink first, second;
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &first), 0);
    ASSERT_TRUE(first.wait_calls(10));
    bus("clear");
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &second), 0);
    EXPECT_EQ(start_stop(), (std::vector<std::string>{"stop", "start"}));
    const std::size_t before = first.count();
    ASSERT_TRUE(second.wait_calls(10));
    EXPECT_EQ(first.count(), before);
    bus("clear");
    lib.stop_rx(dev);
    EXPECT_EQ(start_stop(), (std::vector<std::string>{"stop"}));
    close(dev);
}

// Closing a streaming receiver stops the stream, then sends close's own stop and
// switches the bias tees off.
TEST_F(Stream, CloseStopsAStreamingReceiver)
{
    sddc_device* dev = open("");
    lib.set_bias_tee(dev, 1);
    Sink sink;
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
    ASSERT_TRUE(sink.wait_calls(5));
    bus("clear");
    lib.close(dev);
    const std::size_t after = sink.count();
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"ctl 1 40 AB 0000 0000 00 t=1000",
                                                     "ctl 1 40 AB 0000 0000 00 t=1000",
                                                     "ctl 1 40 AD 0000 0000 40000000 t=1000", "release 1 0",
                                                     "close 1", "exit"}));
    expect_nothing_open();
    EXPECT_EQ(bulk_field("badfree"), 0);
    EXPECT_EQ(sink.count(), after);
}

// One cancellation comes back 5 s late, while data flows: stop gives up after
// 3 s without freeing what libusb holds, no callback follows it, and close waits
// for the late completion before it frees the set. The first transfer is held
// until cancelled, so one is in flight whenever stop comes: on a busy machine the
// flowing ones can all be between completion and resubmission at that moment.
TEST_F(Stream, ALateCancellationIsNotFreedEarly)
{
    sddc_device* dev = open("cancel_late=5000;bulk=hold");
    Sink sink;
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
    ASSERT_TRUE(sink.wait_calls(20));
    const auto t0 = steady::now();
    EXPECT_EQ(lib.stop_rx(dev), 0);
    const auto stop_took = steady::now() - t0;
    const std::size_t at_stop = sink.count();
    EXPECT_GE(stop_took, 2900ms);
    EXPECT_LT(stop_took, 4500ms);
    EXPECT_EQ(dev->stream.streaming.load(), 0);
    EXPECT_TRUE(dev->stream.lingering);
    EXPECT_EQ(bulk_field("inflight"), 1);
    EXPECT_EQ(bulk_field("badfree"), 0);

    lib.close(dev);
    const auto total = steady::now() - t0;
    EXPECT_GE(total, 4900ms);
    EXPECT_LT(total, 8000ms);
    EXPECT_EQ(sink.count(), at_stop);
    expect_nothing_open();
    EXPECT_EQ(bulk_field("badfree"), 0);
    EXPECT_EQ(bulk_field("inflight"), 0);
}

// A start after a stop that gave up waits for the old set to come back before it
// submits a new one (the first transfer held, as above).
TEST_F(Stream, StartAfterALingeringStopWaitsForTheOldSet)
{
    sddc_device* dev = open("cancel_late=4000;bulk=hold");
    Sink first, second;
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &first), 0);
    ASSERT_TRUE(first.wait_calls(5));
    const auto t0 = steady::now();
    lib.stop_rx(dev);
    ASSERT_TRUE(dev->stream.lingering);
    const std::size_t at_stop = first.count();
    ASSERT_EQ(lib.start_rx(dev, &Sink::on_iq, &second), 0);
    EXPECT_GE(steady::now() - t0, 3900ms);
    EXPECT_FALSE(dev->stream.lingering);
    ASSERT_TRUE(second.wait_calls(5));
    lib.stop_rx(dev);
    EXPECT_EQ(first.count(), at_stop);
    close(dev);
}

// The ADC randomiser switched on with the ADC options is undone on the way: the
// pairs match those of the plain stream.
TEST_F(Stream, RandomisedAdcOutputIsUndone)
{
    std::vector<std::int16_t> signal(64000);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<std::int16_t>(20000 * std::sin(0.3 * double(i)) + double(i % 7));
    auto run = [&](int randomizer) {
        bus("reset");
        sddc_device* dev = open("bulk=ok;stream=hold");
        EXPECT_EQ(fakeusb_signal(1, signal.data(), signal.size()), 0);
        lib.set_adc_options(dev, 1, randomizer);
        Sink sink;
        sink.keep_pairs = 2048;
        EXPECT_EQ(lib.start_rx(dev, &Sink::on_iq, &sink), 0);
        EXPECT_TRUE(sink.wait_calls(1));
        lib.stop_rx(dev);
        close(dev);
        return sink.pairs;
    };
    const auto plain = run(0);
    ASSERT_EQ(plain.size(), 4096u);
    EXPECT_EQ(run(1), plain);
}
