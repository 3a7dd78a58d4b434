// Listing works in contexts of its own: it may run on another thread while a
// receiver is open and tuned; setters run while a receiver streams.

#include "SddcBus.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace SddcTest;

TEST(SddcThreads, ListingRunsWhileAnotherReceiverIsTuned)
{
    bus("reset");
    bus("add model=3;port=1");
    bus("add pid=00F3;port=2");
    Library& lib = shipped();
    sddc_device* dev = lib.open(0);
    ASSERT_NE(dev, nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::atomic<int> wrong{0};
    std::thread lister([&] {
        while (!stop.load())
        {
            char name[128];
            char serial[128];
            if (lib.get_device_count() != 2)
                wrong.fetch_add(1);
            if (lib.get_device_info(0, name, 127, serial, 127) != 0 || std::strcmp(name, "RX-888") != 0)
                wrong.fetch_add(1);
            if (lib.get_device_info(1, name, 127, serial, 127) != 0 ||
                std::strcmp(name, "RX-888 / SDDC (FX3 Bootloader)") != 0)
                wrong.fetch_add(1);
            rounds.fetch_add(1);
        }
    });
    // Tune until the lister has been round many times, and at least 500 times.
    for (int i = 0; i < 500 || rounds.load() < 50; ++i)
    {
        lib.set_center_freq(dev, i % 2 ? 7074000u : 144300000u);
        lib.set_gain_preset(dev, i % 5);
        lib.set_bias_tee(dev, i % 2);
        lib.set_rates(dev, i % 3 ? 64000000u : 32000000u, 16);
        if (i % 100 == 0)
            bus("clear");  // keeps the log short
    }
    stop.store(true);
    lister.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GE(rounds.load(), 50);
    EXPECT_EQ(bus("contexts"), "1");
    lib.close(dev);
    EXPECT_EQ(bus("contexts"), "0");
}

namespace {

std::atomic<long> gStreamPairs{0};

void count_pairs(const float*, unsigned pairs, void*)
{
    gStreamPairs.fetch_add(pairs);
}

}  // namespace

// The setters that change the down-converter run on the caller's thread while the
// event thread converts under the same lock.
TEST(SddcThreads, SettersRunWhileStreaming)
{
    bus("reset");
    bus("add model=4;speed=4");
    Library& lib = shipped();
    sddc_device* dev = lib.open(0);
    ASSERT_NE(dev, nullptr);
    gStreamPairs.store(0);
    ASSERT_EQ(lib.start_rx(dev, &count_pairs, nullptr), 0);
    for (int i = 0; i < 300 || gStreamPairs.load() < 100000; ++i)
    {
        lib.set_center_freq(dev, i % 2 ? 7074000u : 144300000u);
        lib.set_rates(dev, 64000000, i % 3 ? 16 : 4);
        lib.set_adc_options(dev, 1, i % 2);
        if (i % 50 == 0)
            bus("clear");
        ASSERT_LT(i, 1000000);
    }
    EXPECT_EQ(lib.stop_rx(dev), 0);
    const long after = gStreamPairs.load();
    lib.close(dev);
    EXPECT_EQ(gStreamPairs.load(), after);
    EXPECT_EQ(bus("contexts"), "0");
}
