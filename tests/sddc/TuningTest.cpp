// Rates, centre frequency and path, gain presets, bias tees and ADC options: the
// record each setter leaves and the requests it sends, on an open receiver and on
// a closed one.

#include "SddcBus.h"

#include <libusb.h>

#include <cmath>
#include <numbers>

using namespace SddcTest;

namespace {

const std::string kGpio = "1 40 AD 0000 0000 ";
const std::string kT = " t=1000";

// The value is printed before the id, and the payload is a single zero byte.
std::string arg(const char* value, const char* id)
{
    return std::string("1 40 B6 ") + value + " " + id + " 00" + kT;
}

class Tuning : public SddcBus
{
protected:
    void SetUp() override
    {
        SddcBus::SetUp();
        bus("add model=4;speed=4");
        dev = lib.open(0);
        ASSERT_NE(dev, nullptr);
        // Drops whatever opening the receiver logged, so that requests() shows only what the
        // setters send.
        bus("clear");
    }
    void TearDown() override
    {
        lib.close(dev);
        expect_nothing_open();
    }
    sddc_device* dev = nullptr;
};

// Radians per ADC sample: 16 MHz at a 64 MHz rate is a quarter turn, about 1.571.
double step_for(double nco, double rate)
{
    return 2 * std::numbers::pi * nco / rate;
}

// A record whose device handle is closed: the setters may only change it.
sddc_device* closed_record()
{
    // The braces initialise the fields not set below; without them a stray handle could pass for
    // an open device. The caller owns the record and deletes it.
    auto* d = new sddc_device{};
    d->adc_rate = 64000000;
    d->decimation = 32;
    d->center_hz = 14074000;
    d->gpio = sddc::GPIO_DITHER;
    d->dither = 1;
    return d;
}

}  // namespace

TEST_F(Tuning, RatesAreClampedAndOnlyAChangedRateIsSent)
{
    // A rate below 16 MHz is replaced by 32 MHz, not raised to the limit: 15999999 gives 32000000,
    // while 200000000 is cut to 128000000. The decimation comes out even and at least 4: 5 gives
    // 6, 0 gives 4, and 4294967295 gives 4294967294, since one more would not fit in 32 bits.
    struct RateCase
    {
        unsigned rate;
        unsigned decimation;
        std::uint32_t stored_rate;
        std::uint32_t stored_decimation;
        // Empty where the stored rate stays the same, even if the decimation changes, as from 34
        // to 4 at 128000000.
        std::vector<std::string> sent;
    };
    // Each case starts from the one before it.
    const RateCase cases[] = {
        {15999999, 3, 32000000, 4, {"1 40 B2 0000 0000 0048E801" + kT}},
        {16000000, 5, 16000000, 6, {"1 40 B2 0000 0000 0024F400" + kT}},
        {200000000, 33, 128000000, 34, {"1 40 B2 0000 0000 0020A107" + kT}},
        {128000000, 0, 128000000, 4, {}},
        {0, 4294967295u, 32000000, 4294967294u, {"1 40 B2 0000 0000 0048E801" + kT}},
        {32000000, 32, 32000000, 32, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " / " + std::to_string(c.decimation));
        bus("clear");
        // Nonzero marks, so that the zeros expected below can only come from a reset.
        dev->ddc.phase = 1.5;
        dev->ddc.sample_counter = 3;
        dev->ddc.i_integrator[2] = 77;
        EXPECT_EQ(lib.set_rates(dev, c.rate, c.decimation), 0);
        EXPECT_EQ(dev->adc_rate, c.stored_rate);
        EXPECT_EQ(dev->decimation, c.stored_decimation);
        EXPECT_EQ(requests(), c.sent);
        // Reset every time, also when nothing changed.
        const std::uint32_t r = c.stored_decimation / 2;
        EXPECT_EQ(dev->ddc.cic_r, r);
        EXPECT_EQ(dev->ddc.phase, 0.0);
        EXPECT_EQ(dev->ddc.sample_counter, 0);
        EXPECT_EQ(dev->ddc.i_integrator[2], 0);
        // The gain falls with the cube of r: decimation 32 gives r = 16, a cube of 4096 and a gain
        // of 2 to the power -40. The product is formed in double; in 32 bits the cube would wrap
        // from r = 1626.
        EXPECT_EQ(dev->ddc.gain, static_cast<float>(2.0 / (536870912.0 * double(r) * r * r)));
        EXPECT_DOUBLE_EQ(dev->ddc.phase_step, step_for(14074000.0, c.stored_rate));
    }
}

TEST_F(Tuning, TheCentreFrequencyPicksThePathAndSwitchesIt)
{
    const std::string to_vhf_gpio = kGpio + "40800000" + kT;
    // A switch to VHF sends these four requests ahead of the tune request. A retune within VHF
    // sends the tune request alone, and one within HF sends nothing, because only the phase step
    // changes.
    const std::vector<std::string> to_vhf = {arg("003F", "000A"), to_vhf_gpio, arg("0083", "000B"),
                                             "1 40 B4 0000 0000 0024F400" + kT};
    struct FreqCase
    {
        unsigned rate;  // 0: as before
        std::uint64_t f;
        std::uint64_t stored;
        int vhf;
        std::vector<std::string> sent;
    };
    auto with_tune = [&](std::vector<std::string> sent, const char* tune) {
        sent.push_back(std::string("1 40 B5 0000 0000 ") + tune + kT);
        return sent;
    };
    // The border between the paths moves with the ADC rate: at 32 MHz it lies at 15 MHz, 1 MHz
    // below half the rate, so 14999999 stays on HF.
    const FreqCase cases[] = {
        {0, 5000, 10000, 0, {}},
        {0, 30999999, 30999999, 0, {}},
        {0, 31000000, 31000000, 1, with_tune(to_vhf, "C005D90100000000")},
        {0, 145000000, 145000000, 1, with_tune({}, "4086A40800000000")},
        {0, 7074000, 7074000, 0, {"1 40 B8 0000 0000 00" + kT, kGpio + "40000000" + kT}},
        {32000000, 14999999, 14999999, 0, {}},
        {0, 15000000, 15000000, 1, with_tune(to_vhf, "C0E1E40000000000")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.f));
        // A rate change sends its own request and resets the converter, so it must come before the
        // log is emptied and the marks are set.
        if (c.rate != 0)
            lib.set_rates(dev, c.rate, 32);
        bus("clear");
        dev->ddc.phase = 0.25;
        dev->ddc.i_comb[1] = 5;
        EXPECT_EQ(lib.set_center_freq(dev, c.f), 0);
        EXPECT_EQ(dev->center_hz, c.stored);
        EXPECT_EQ(dev->vhf, c.vhf);
        EXPECT_EQ((dev->gpio & sddc::GPIO_VHF_PATH) != 0, c.vhf == 1);
        EXPECT_EQ(requests(), c.sent);
        // On VHF the step belongs to 4570000 Hz whatever the tuned frequency; on HF it follows the
        // stored frequency, so a request for 5000 uses 10000.
        EXPECT_DOUBLE_EQ(dev->ddc.phase_step, step_for(c.vhf ? 4570000.0 : double(c.stored), dev->adc_rate));
        // A retune leaves the running stream's state alone.
        EXPECT_EQ(dev->ddc.phase, 0.25);
        EXPECT_EQ(dev->ddc.i_comb[1], 5);
    }
}

TEST_F(Tuning, GainPresetsFollowThePath)
{
    struct GainCase
    {
        int preset;
        std::vector<std::string> hf;
        std::vector<std::string> vhf;
    };
    auto hf = [&](const char* gpio, const char* att, const char* gain) {
        return std::vector<std::string>{kGpio + gpio + kT, arg(att, "000A"), arg(gain, "000B")};
    };
    auto vhf = [&](const char* a, const char* b) { return std::vector<std::string>{arg(a, "0001"), arg(b, "0002")}; };
    // Presets 0, 5 and -1 expect the same requests as preset 2 on both paths.
    const GainCase cases[] = {
        {0, hf("40000000", "000A", "008C"), vhf("0012", "000A")},
        {1, hf("40000100", "0000", "0098"), vhf("001A", "000D")},
        {2, hf("40000000", "000A", "008C"), vhf("0012", "000A")},
        {3, hf("40000000", "0018", "0086"), vhf("000A", "0007")},
        {4, hf("40000000", "003F", "0002"), vhf("0000", "0002")},
        {5, hf("40000000", "000A", "008C"), vhf("0012", "000A")},
        {-1, hf("40000000", "000A", "008C"), vhf("0012", "000A")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preset);
        // The previous round ended on VHF, so the path has to be put back first.
        lib.set_center_freq(dev, 7000000);
        // Set by hand, so that presets other than 1 have a bit to clear.
        dev->gpio |= sddc::GPIO_HF_GAIN_BOOST;
        bus("clear");
        EXPECT_EQ(lib.set_gain_preset(dev, c.preset), 0);
        EXPECT_EQ(requests(), c.hf);
        EXPECT_EQ((dev->gpio & sddc::GPIO_HF_GAIN_BOOST) != 0, c.preset == 1);

        lib.set_center_freq(dev, 100000000);
        // Taken after the path change, which alters the word itself. A preset on VHF must leave it
        // alone, boost bit included.
        const std::uint32_t gpio = dev->gpio;
        bus("clear");
        EXPECT_EQ(lib.set_gain_preset(dev, c.preset), 0);
        EXPECT_EQ(requests(), c.vhf);
        EXPECT_EQ(dev->gpio, gpio);
    }
}

TEST_F(Tuning, TheBiasTeeFollowsThePathOfTheMoment)
{
    // 4 is the size of the GPIO word, the count a successful libusb control transfer returns.
    EXPECT_EQ(lib.set_bias_tee(dev, 1), 4);
    EXPECT_EQ(dev->gpio, 0x140u);
    EXPECT_EQ(requests(), (std::vector<std::string>{kGpio + "40010000" + kT}));
    lib.set_center_freq(dev, 100000000);
    EXPECT_EQ(dev->gpio, 0x8140u);  // a path change does not move it
    bus("clear");
    EXPECT_EQ(lib.set_bias_tee(dev, 1), 4);
    // Switching on while on VHF sets 0x200 and clears the HF bit 0x100, so the two are not set
    // together.
    EXPECT_EQ(dev->gpio, 0x8240u);
    EXPECT_EQ(requests(), (std::vector<std::string>{kGpio + "40820000" + kT}));
    EXPECT_EQ(lib.set_bias_tee(dev, 0), 4);
    EXPECT_EQ(dev->gpio, 0x8040u);
}

TEST_F(Tuning, AdcOptionsRewriteDitherAndRandomizer)
{
    struct OptionCase
    {
        int dither;
        int randomizer;
        std::uint32_t gpio;
        const char* sent;
    };
    // A nonzero option counts as on: 7 sets 0x80 and is stored as 1.
    for (const auto& c : {OptionCase{1, 1, 0xC0, "C0000000"}, OptionCase{0, 7, 0x80, "80000000"},
                          OptionCase{0, 0, 0x00, "00000000"}, OptionCase{1, 0, 0x40, "40000000"}})
    {
        bus("clear");
        EXPECT_EQ(lib.set_adc_options(dev, c.dither, c.randomizer), 4);
        EXPECT_EQ(dev->gpio, c.gpio);
        EXPECT_EQ(dev->dither, c.dither != 0);
        EXPECT_EQ(dev->randomizer, c.randomizer != 0);
        EXPECT_EQ(requests(), (std::vector<std::string>{kGpio + c.sent + kT}));
    }
}

TEST(TuningFailures, AFailedGpioRequestIsReturned)
{
    bus("reset");
    bus("add gpio=fail");
    Library& lib = shipped();
    sddc_device* dev = lib.open(0);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(lib.set_bias_tee(dev, 1), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(lib.set_adc_options(dev, 1, 0), LIBUSB_ERROR_PIPE);
    // The record holds the request all the same.
    EXPECT_EQ(dev->gpio, 0x140u);
    lib.close(dev);
}

TEST(TuningClosed, SettersOfAClosedDeviceChangeTheRecordOnly)
{
    bus("reset");
    Library& lib = shipped();
    sddc_device* d = closed_record();
    EXPECT_EQ(lib.set_rates(d, 32000000, 9), 0);
    EXPECT_EQ(d->adc_rate, 32000000u);
    EXPECT_EQ(d->decimation, 10u);
    EXPECT_EQ(d->ddc.cic_r, 5u);
    EXPECT_EQ(lib.set_center_freq(d, 50000000), 0);
    EXPECT_EQ(d->vhf, 1);
    EXPECT_EQ(d->gpio, 0x8040u);
    EXPECT_DOUBLE_EQ(d->ddc.phase_step, step_for(4570000.0, 32000000.0));
    EXPECT_EQ(lib.set_gain_preset(d, 1), 0);
    EXPECT_EQ(d->gpio, 0x8040u);
    // The -1 comes back although the record takes the new bit, so it does not mean that the record
    // is unchanged.
    EXPECT_EQ(lib.set_bias_tee(d, 1), -1);
    EXPECT_EQ(d->gpio, 0x8240u);
    EXPECT_EQ(lib.set_center_freq(d, 3000000), 0);
    EXPECT_EQ(d->vhf, 0);
    EXPECT_EQ(lib.set_gain_preset(d, 1), 0);
    // 0x10240 is the boost 0x10000, the VHF bias tee 0x200 and dither 0x40: the return to HF
    // dropped 0x8000 but kept the tee bit.
    EXPECT_EQ(d->gpio, 0x10240u);
    EXPECT_EQ(lib.set_adc_options(d, 0, 1), -1);
    EXPECT_EQ(d->gpio, 0x10280u);
    EXPECT_EQ(d->randomizer, 1);
    EXPECT_TRUE(log_lines().empty());
    delete d;
}
