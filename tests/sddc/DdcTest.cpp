// The down-converter: the kernel on its own (pair limits and what they leave
// unconsumed, the phase range) and the test export (its decimation rule, the
// first pair, the randomiser, the settled constant and its argument checks).

#include "SddcBus.h"
#include "sddc_ddc.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace SddcTest;

namespace {

class Ddc : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(lib.loaded()) << dlerror(); }
    Library& lib = shipped();
};

std::vector<std::uint16_t> noise(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint16_t> out(n);
    for (auto& x : out)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<std::uint16_t>(seed >> 16);
    }
    return out;
}

sddc::ddc_state fresh(std::uint32_t decimation, double nco_hz)
{
    sddc::ddc_state st{};
    sddc::ddc_reset(st, static_cast<std::uint64_t>(nco_hz), 64000000, decimation, false);
    return st;
}

}  // namespace

// A limit below what the input would give returns exactly that many pairs and
// stops consuming: the phase has advanced over just the samples those pairs
// needed (2R per pair, since the last steps shrink to one pair each), and the CIC
// count and half-band toggle stand where a pair was just made.
TEST(DdcKernel, PairLimitIsExactAndLeavesTheRestUnconsumed)
{
    const auto input = noise(65536, 7);
    for (std::uint32_t decimation : {4u, 16u, 32u})
        for (unsigned limit : {1u, 7u, 100u, 1000u})
        {
            SCOPED_TRACE(testing::Message() << "decimation " << decimation << " limit " << limit);
            auto st = fresh(decimation, 7074000);
            std::vector<float> out(2 * 4096, 99.0f);
            ASSERT_EQ(sddc::ddc_process_block(&st, input.data(), 65536, 0, 0, out.data(), limit), limit);
            EXPECT_EQ(out[2 * limit], 99.0f);  // nothing written past the limit
            const double consumed = double(limit) * decimation;
            const double expected = std::fmod(consumed * st.phase_step, 2 * std::numbers::pi);
            EXPECT_NEAR(st.phase, expected, 1e-6);
            EXPECT_EQ(st.sample_counter, 0);
            EXPECT_EQ(st.halfband_toggle, 0);
        }
}

// The phase stays in [0, 2π) for NCO frequencies either side of zero and beyond the
// ADC rate.
TEST(DdcKernel, PhaseStaysInItsRange)
{
    const auto input = noise(4096, 3);
    for (double nco : {-7074000.0, -1.0, 0.0, 31999999.0, 200000000.0})
    {
        SCOPED_TRACE(nco);
        sddc::ddc_state st{};
        sddc::ddc_reset(st, 0, 64000000, 32, false);
        st.phase_step = 2 * std::numbers::pi * nco / 64000000.0;
        std::vector<float> out(2 * 4096);
        for (unsigned len : {1u, 63u, 64u, 65u, 1000u})
        {
            sddc::ddc_process_block(&st, input.data(), len, 0, 0, out.data(), 4096);
            EXPECT_GE(st.phase, 0.0);
            EXPECT_LT(st.phase, 2 * std::numbers::pi);
        }
    }
}

// The export's decimation rule: at least 2, rounded up to even, R = half; the first
// CIC output makes no pair, the second does.
TEST_F(Ddc, DecimationRuleAndTheFirstPair)
{
    struct Case
    {
        unsigned decimation;
        int samples;
        int pairs;
    };
    const Case cases[] = {
        {0, 1, 0}, {0, 2, 1},  {1, 2, 1},   {2, 2, 1},   {3, 3, 0},   {3, 4, 1},   {4, 2, 0},   {4, 3, 0},
        {4, 4, 1}, {5, 5, 0},  {5, 6, 1},   {32, 16, 0}, {32, 31, 0}, {32, 32, 1}, {32, 64, 2}, {32, 65536, 2048},
        {16, 65536, 4096},
    };
    std::vector<std::int16_t> input(65536, 1234);
    std::vector<float> out(2 * 4096);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.decimation << " / " << c.samples);
        EXPECT_EQ(lib.test_ddc(input.data(), c.samples, 64000000, 7074000.0, c.decimation, 0, out.data(), 4096),
                  c.pairs);
    }
}

TEST_F(Ddc, ExportRefusesEmptyArguments)
{
    std::vector<std::int16_t> input(64, 1);
    std::vector<float> out(2 * 64, 5.0f);
    EXPECT_EQ(lib.test_ddc(nullptr, 64, 64000000, 0.0, 4, 0, out.data(), 16), 0);
    EXPECT_EQ(lib.test_ddc(input.data(), 64, 64000000, 0.0, 4, 0, nullptr, 16), 0);
    EXPECT_EQ(lib.test_ddc(input.data(), 0, 64000000, 0.0, 4, 0, out.data(), 16), 0);
    EXPECT_EQ(lib.test_ddc(input.data(), -64, 64000000, 0.0, 4, 0, out.data(), 16), 0);
    EXPECT_EQ(lib.test_ddc(input.data(), 64, 64000000, 0.0, 4, 0, out.data(), 0), 0);
    EXPECT_EQ(lib.test_ddc(input.data(), 64, 64000000, 0.0, 4, 0, out.data(), -1), 0);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(lib.test_ddc(input.data(), 64, 64000000, 0.0, 4, 0, out.data(), 3), 3);
}

// A constant at NCO 0 Hz settles to I = 1000 / 16384 and Q = 0 exactly, through
// integrators that wrap many times over 65 536 samples.
TEST_F(Ddc, ConstantAtNcoZeroSettles)
{
    std::vector<std::int16_t> input(65536, 1000);
    std::vector<float> out(2 * 4096);
    for (unsigned decimation : {4u, 32u, 128u})
    {
        SCOPED_TRACE(decimation);
        const int n = lib.test_ddc(input.data(), 65536, 64000000, 0.0, decimation, 0, out.data(), 4096);
        ASSERT_GT(n, 20);
        // The single-precision taps sum to 1 - 4.3e-8, not 1: the settled value may sit
        // one float step below 1000 / 16384.
        const float exact = 0.06103515625f;
        for (int k = 20; k < n; ++k)
        {
            ASSERT_TRUE(out[2 * k] == exact || out[2 * k] == std::nextafter(exact, 0.0f)) << k << " " << out[2 * k];
            ASSERT_EQ(out[2 * k + 1], 0.0f) << k;
        }
        EXPECT_EQ(out[2 * (n - 1)], out[2 * (n - 2)]);
    }
    // An ADC rate below 1000 Hz counts as 64 MHz.
    std::vector<float> slow(2 * 4096), fast(2 * 4096);
    std::vector<std::int16_t> varied(8192);
    for (std::size_t i = 0; i < varied.size(); ++i)
        varied[i] = static_cast<std::int16_t>(i * 37);
    ASSERT_EQ(lib.test_ddc(varied.data(), 8192, 999, 1e6, 8, 0, slow.data(), 4096), 1024);
    ASSERT_EQ(lib.test_ddc(varied.data(), 8192, 64000000, 1e6, 8, 0, fast.data(), 4096), 1024);
    EXPECT_EQ(std::memcmp(slow.data(), fast.data(), 2048 * sizeof(float)), 0);
}

// With the randomised flag 0x0001 reads as 0xFFFF (-1) and 0x0002 as itself.
TEST_F(Ddc, RandomisedWordsAreUndone)
{
    auto run = [&](std::int16_t word, int randomized) {
        std::vector<std::int16_t> input(4096, word);
        std::vector<float> out(2 * 512);
        EXPECT_EQ(lib.test_ddc(input.data(), 4096, 64000000, 1e6, 8, randomized, out.data(), 512), 512);
        return out;
    };
    EXPECT_EQ(run(0x0001, 1), run(-1, 0));
    EXPECT_NE(run(0x0001, 0), run(-1, 0));
    EXPECT_EQ(run(0x0002, 1), run(0x0002, 0));
    EXPECT_EQ(run(-32767, 1), run(static_cast<std::int16_t>(0x8001 ^ 0xFFFE), 0));
}
