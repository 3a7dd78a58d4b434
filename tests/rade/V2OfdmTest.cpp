/*
 * Takes latents through the V2 modulator and back, and checks the end-of-over frame with the
 * metric that tells it from data. Every test builds its own modem state with MakeOfdm and draws
 * latents from a fixed seed. The sample layout is checked first, since the demodulator relies on
 * the prefix being a true copy.
 */
#include "rade_v2_ofdm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

std::unique_ptr<rade_v2_ofdm> MakeOfdm()
{
    auto o = std::make_unique<rade_v2_ofdm>();
    rade_v2_ofdm_init(o.get());
    return o;
}

std::vector<float> RandomLatents(std::mt19937& rng)
{
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::vector<float> z(RADE_V2_NLATENTS);
    for (float& v : z)
        v = g(rng);
    return z;
}

} // namespace

// Each symbol is its 128 samples with the last 32 in front; the receiver takes it
// 8 samples in and gets the carrier values back.
TEST(RadeV2Ofdm, ModulateDemodulateRoundTrip)
{
    auto o = MakeOfdm();
    std::mt19937 rng(4);
    const auto z = RandomLatents(rng);
    // The space past the 320 frame samples is zeroed, so even 320 samples read from the lead of 8
    // stay inside the buffer.
    std::vector<RADE_COMP> tx(RADE_V2_NMF + RADE_V2_DFT_LEAD + RADE_V2_NSYM);
    ASSERT_EQ(rade_v2_ofdm_mod_frame(o.get(), tx.data(), z.data()), 320);
    for (int s = 0; s < 2; ++s)
        for (int n = 0; n < RADE_V2_NCP; ++n) {
            // The prefix is a copy, so equality needs no tolerance: in symbol 1, sample 160 must
            // equal sample 288.
            const RADE_COMP a = tx[std::size_t(160 * s + n)];
            const RADE_COMP b = tx[std::size_t(160 * s + n + 128)];
            ASSERT_EQ(a.real, b.real);
            ASSERT_EQ(a.imag, b.imag);
        }
    // No limiting: each symbol's body carries its latents' power.
    for (int s = 0; s < 2; ++s) {
        double p = 0.0, pz = 0.0;
        for (int n = 32; n < 160; ++n)
            p += rade_norm2(tx[std::size_t(160 * s + n)]);
        for (int i = 28 * s; i < 28 * s + 28; ++i)
            pz += double(z[std::size_t(i)]) * z[std::size_t(i)];
        // The inverse transform divides by 128, so mean power is the sum of squared latents over
        // 128 squared. One carrier with latents 1 and 1 adds 2 / 16384, about 0.00012.
        EXPECT_NEAR(p / 128.0, pz / (128.0 * 128.0), 1e-6);
    }

    std::vector<float> back(RADE_V2_NLATENTS);
    rade_v2_ofdm_demod_frame(o.get(), back.data(), tx.data() + RADE_V2_DFT_LEAD);
    for (int i = 0; i < RADE_V2_NLATENTS; ++i)
        EXPECT_NEAR(back[std::size_t(i)], z[std::size_t(i)], 1e-4) << i;
}

TEST(RadeV2Ofdm, EooFrameAndItsMetric)
{
    auto o = MakeOfdm();
    int n = 0;
    const RADE_COMP* eoo = rade_v2_ofdm_get_eoo(o.get(), &n);
    ASSERT_EQ(n, 960);
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < 160; ++i) {
            ASSERT_FLOAT_EQ(eoo[160 * s + i].real, RADE_V2_PILOT_GAIN * o->pend_cp[i].real);
            ASSERT_FLOAT_EQ(eoo[160 * s + i].imag, RADE_V2_PILOT_GAIN * o->pend_cp[i].imag);
        }
    // sqrt 2 times barker 13, odd carriers negated.
    const int barker[13] = {1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1};
    // Carrier 5 has code -1 and is odd, giving +1.414; carrier 13 wraps to barker[0] and, being
    // odd, gives -1.414.
    for (int k = 0; k < RADE_V2_NC; ++k)
        EXPECT_FLOAT_EQ(o->Pend[k].real, float(std::sqrt(2.0) * barker[k % 13] * (k % 2 ? -1 : 1)));

    // An EOO symbol taken anywhere inside its prefix looks like an impulse.
    for (int lead : {0, 8, 20}) {
        RADE_COMP v[RADE_V2_NC];
        // The 128-sample window taken 20 in ends at 148 of the symbol's 160, so it still holds one
        // full cycle, merely rotated.
        rade_v2_ofdm_demod_symbol(o.get(), v, eoo + 160 + lead);
        EXPECT_GT(rade_v2_ofdm_eoo_metric(o.get(), v), 0.9f) << lead;
    }
    // Data does not: about half its energy falls outside 32..95.
    std::mt19937 rng(8);
    // The range 32..95 is 64 of 128 positions, hence the expected 0.5. Single frames scatter
    // around it, so the mean of 200 is tested.
    double sum = 0.0;
    for (int i = 0; i < 200; ++i) {
        const auto z = RandomLatents(rng);
        std::vector<RADE_COMP> tx(320);
        rade_v2_ofdm_mod_frame(o.get(), tx.data(), z.data());
        RADE_COMP v[RADE_V2_NC];
        rade_v2_ofdm_demod_symbol(o.get(), v, tx.data() + 8);
        sum += rade_v2_ofdm_eoo_metric(o.get(), v);
    }
    EXPECT_NEAR(sum / 200.0, 0.5, 0.05);
}
