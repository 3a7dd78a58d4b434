// Open and close of a running receiver: the requests in order, the record's
// defaults, the model names and the speed, and the failures that leave nothing open.

#include "SddcBus.h"

#include <cmath>
#include <numbers>

using namespace SddcTest;

namespace {

class OpenClose : public SddcBus
{
};

// The order matters, since the log is compared line by line. Data bytes are little-endian: 64 000
// 000 is 0x03D09000 and goes out as 00 90 D0 03, and GPIO 0x40 goes out as 40 00 00 00.
const std::vector<std::string> kOpenRequests = {
    "1 40 AB 0000 0000 00 t=1000",        // stop
    "1 C0 AC 0000 0000 in4 t=1000",       // info
    "1 40 B2 0000 0000 0090D003 t=1000",  // ADC rate 64 000 000
    "1 40 AD 0000 0000 40000000 t=1000",  // GPIO: dither
};

}  // namespace

TEST_F(OpenClose, OpenSendsStopInfoRateAndGpioAndSetsTheDefaults)
{
    bus("add model=3;speed=4");
    sddc_device* dev = lib.open(0);
    ASSERT_NE(dev, nullptr);
    // The interface has to be detached and claimed before the first control transfer.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"init", "enum", "open 1", "detach 1 1", "claim 1 0",
                                                     "ctl " + kOpenRequests[0], "ctl " + kOpenRequests[1],
                                                     "ctl " + kOpenRequests[2], "ctl " + kOpenRequests[3]}));
    EXPECT_EQ(dev->bulk_endpoint, 0x81);
    EXPECT_EQ(dev->model_id, 3);
    EXPECT_EQ(dev->gpio, 0x40u);
    EXPECT_EQ(dev->dither, 1);
    EXPECT_EQ(dev->randomizer, 0);
    EXPECT_EQ(dev->vhf, 0);
    EXPECT_EQ(dev->adc_rate, 64000000u);
    EXPECT_EQ(dev->decimation, 32u);
    EXPECT_EQ(dev->center_hz, 14074000u);
    // Decimation 32 gives a cic_r of 16, and the gain divides by its cube: 2 / (2^29 * 4096) is
    // 2^-40. That is a power of two, which a float holds exactly, so plain equality works here.
    // The phase step is in radians per ADC sample, about 1.3817 for 14 074 000 Hz at 64 000 000.
    EXPECT_EQ(dev->ddc.cic_r, 16u);
    EXPECT_EQ(dev->ddc.gain, static_cast<float>(2.0 / (536870912.0 * 16 * 16 * 16)));
    EXPECT_DOUBLE_EQ(dev->ddc.phase_step, 2 * std::numbers::pi * 14074000.0 / 64000000.0);
    EXPECT_STREQ(lib.get_model_name(dev), "RX-888");
    EXPECT_EQ(lib.is_superspeed(dev), 1);
    EXPECT_EQ(bus("contexts"), "1");
    EXPECT_EQ(bus("handles"), "1");

    bus("clear");
    lib.close(dev);
    // Teardown mirrors the open: the receiver is stopped and its GPIO written while the handle
    // still works, then interface, handle and context are given back in that order.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"ctl 1 40 AB 0000 0000 00 t=1000",
                                                     "ctl 1 40 AD 0000 0000 40000000 t=1000", "release 1 0",
                                                     "close 1", "exit"}));
    expect_nothing_open();
}

// An info request that fails or comes back short does not fail the open; the name then falls back
// to RX-888 MkII. A full reply with an unlisted model, such as 0 or 8, gives SDDC FX3 SDR instead.
// Speeds 4 and 5 count as superspeed, while 2, 3 and an unstated speed do not.
TEST_F(OpenClose, TheModelAndTheSpeedComeFromTheReceiver)
{
    struct ModelCase
    {
        std::string device;
        const char* model;
        int superspeed;
    };
    const ModelCase cases[] = {
        {"info=fail;speed=3", "RX-888 MkII", 0}, {"info=short;speed=5", "RX-888 MkII", 1},
        {"model=1;speed=2", "BBRF103", 0},       {"model=2", "HF103", 0},
        {"model=5", "RX-999", 0},                {"model=6", "RX-Lucy", 0},
        {"model=0", "SDDC FX3 SDR", 0},          {"model=8;speed=4", "SDDC FX3 SDR", 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.device);
        bus("reset");
        bus("add " + c.device);
        sddc_device* dev = lib.open(0);
        ASSERT_NE(dev, nullptr);
        EXPECT_STREQ(lib.get_model_name(dev), c.model);
        EXPECT_EQ(lib.is_superspeed(dev), c.superspeed);
        lib.close(dev);
    }
    // A null handle still gets a usable name and a speed of 0, so callers of these two need no
    // check of their own.
    EXPECT_STREQ(lib.get_model_name(nullptr), "RX-888");
    EXPECT_EQ(lib.is_superspeed(nullptr), 0);
}

TEST_F(OpenClose, CloseSwitchesBothBiasTeesOff)
{
    bus("add");
    sddc_device* dev = lib.open(0);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(lib.set_bias_tee(dev, 1), 4);
    ASSERT_EQ(lib.set_center_freq(dev, 100000000), 0);
    ASSERT_EQ(lib.set_bias_tee(dev, 1), 4);
    // Changes only the record, without a request, so close has to clear the bits from dev->gpio
    // itself.
    dev->gpio |= sddc::GPIO_BIAS_HF;  // both on, whatever brought them there
    bus("clear");
    lib.close(dev);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    // The bytes 40 80 00 00 are 0x8040: the dither bit 0x40 and the bit 0x8000 stay, and both bias
    // tee bits are gone. The request before it is the stop.
    EXPECT_EQ(sent[1], "1 40 AD 0000 0000 40800000 t=1000");
    expect_nothing_open();
}

TEST_F(OpenClose, AFailedOpenLeavesNothingOpen)
{
    struct FailCase
    {
        const char* what;
        std::vector<std::string> devices;
        int index;
        std::vector<std::string> log;
    };
    // Each log shows how far the open got and that only finished steps are undone. A refused
    // handle leaves just the context to exit; a refused claim also closes the handle, but releases
    // nothing because no interface was held. No control transfer goes out in any row.
    const FailCase cases[] = {
        {"no receiver", {"vid=1234"}, 0, {"init", "enum", "exit"}},
        {"index past the end", {""}, 1, {"init", "enum", "exit"}},
        {"negative index", {""}, -1, {"init", "enum", "exit"}},
        {"refused", {"open=fail"}, 0, {"init", "enum", "open 1 refused", "exit"}},
        {"interface busy",
         {"claim=fail"},
         0,
         {"init", "enum", "open 1", "detach 1 1", "claim 1 0 refused", "close 1", "exit"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        bus("reset");
        for (const auto& d : c.devices)
            bus("add " + d);
        EXPECT_EQ(lib.open(c.index), nullptr);
        EXPECT_EQ(log_lines(), c.log);
        expect_nothing_open();
    }
}

#ifndef QH_SDDC_HAS_FIRMWARE
// Built only when the library carries no firmware image. The count includes the boot loader, yet
// open returns null before any request is sent.
TEST_F(OpenClose, WithoutAnImageABootLoaderIsListedButNotOpened)
{
    bus("add pid=00F3");
    EXPECT_EQ(lib.get_device_count(), 1);
    EXPECT_EQ(lib.open(0), nullptr);
    EXPECT_TRUE(requests().empty());
    expect_nothing_open();
}
#endif

// Setters report -1 for a null handle, while stop_rx returns 0 and close does nothing. The empty
// log shows that none of them reached the bus.
TEST_F(OpenClose, NullHandlesAreRefusedOrIgnored)
{
    EXPECT_EQ(lib.set_rates(nullptr, 64000000, 32), -1);
    EXPECT_EQ(lib.set_center_freq(nullptr, 7000000), -1);
    EXPECT_EQ(lib.set_gain_preset(nullptr, 1), -1);
    EXPECT_EQ(lib.set_bias_tee(nullptr, 1), -1);
    EXPECT_EQ(lib.set_adc_options(nullptr, 1, 1), -1);
    EXPECT_EQ(lib.stop_rx(nullptr), 0);
    lib.close(nullptr);
    EXPECT_TRUE(log_lines().empty());
}
