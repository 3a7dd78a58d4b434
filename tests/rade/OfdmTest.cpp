#include "RadeTestSignals.h"
#include "rade_ofdm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>

using namespace RadeTest;

namespace {

std::unique_ptr<rade_ofdm> MakeOfdm(int bottleneck)
{
    auto ofdm = std::make_unique<rade_ofdm>();
    rade_ofdm_init(ofdm.get(), bottleneck);
    return ofdm;
}

// Modulated frames back to back, from seeded random latents.
struct TStream
{
    std::vector<std::vector<float>> latents;
    Samples samples;
};

TStream Modulate(const rade_ofdm& ofdm, int frames, float sigma, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    TStream s;
    s.samples.resize(std::size_t(frames) * RADE_NMF);
    for (int f = 0; f < frames; ++f) {
        s.latents.push_back(RandomLatents(rng, sigma));
        EXPECT_EQ(rade_ofdm_mod_frame(&ofdm, s.samples.data() + f * RADE_NMF, s.latents.back().data()), RADE_NMF);
    }
    return s;
}

// y[n] = g0 x[n] + g1 x[n - delay]: one direct and one delayed path.
Samples TwoPath(const Samples& x, std::complex<float> g0, std::complex<float> g1, int delay)
{
    Samples y(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        std::complex<float> v = g0 * std::complex<float>(x[n].real, x[n].imag);
        if (n >= std::size_t(delay))
            v += g1 * std::complex<float>(x[n - delay].real, x[n - delay].imag);
        y[n] = {v.real(), v.imag()};
    }
    return y;
}

TEST(OfdmModulator, AllZeroLatentsLeaveOnlyThePilotSymbol)
{
    for (int bottleneck : {0, 2, 3}) {
        auto ofdm = MakeOfdm(bottleneck);
        const std::vector<float> zeros(RADE_NLATENTS, 0.0f);
        Samples tx(RADE_NMF);
        ASSERT_EQ(rade_ofdm_mod_frame(ofdm.get(), tx.data(), zeros.data()), RADE_NMF);
        EXPECT_GT(Power(tx.data(), RADE_NSYM), 1e-6) << bottleneck;
        for (int n = RADE_NSYM; n < RADE_NMF; ++n)
            ASSERT_TRUE(tx[n].real == 0.0f && tx[n].imag == 0.0f) << bottleneck << " sample " << n;
    }
}

TEST(OfdmModulator, Bottleneck3KeepsEverySampleBelowFullScale)
{
    auto ofdm = MakeOfdm(3);
    std::mt19937 rng(3);
    // Latent scales from linear to far past the point where tanh rounds to 1 in float.
    std::uniform_real_distribution<float> log_scale(-1.0f, 3.0f);
    Samples tx(RADE_NMF);
    double largest = 0.0;
    int saturated = 0;
    for (int frame = 0; frame < 10000; ++frame) {
        const auto latents = RandomLatents(rng, std::pow(10.0f, log_scale(rng)));
        rade_ofdm_mod_frame(ofdm.get(), tx.data(), latents.data());
        for (const RADE_COMP& x : tx) {
            const double m = std::hypot(double(x.real), double(x.imag));
            largest = std::max(largest, m);
            saturated += m > 0.999999;
        }
    }
    EXPECT_LT(largest, 1.0);
    EXPECT_GT(saturated, 100000) << "the latents never drove the limiter hard";
}

TEST(OfdmModulator, Bottleneck2LimitsTheCarrierValues)
{
    auto ofdm = MakeOfdm(2);
    std::mt19937 rng(2);
    const auto latents = RandomLatents(rng, 3.0f);
    Samples tx(RADE_NMF);
    rade_ofdm_mod_frame(ofdm.get(), tx.data(), latents.data());
    for (int s = 0; s < RADE_NS; ++s) {
        RADE_COMP X[RADE_NC];
        rade_ofdm_dft(ofdm.get(), X, tx.data() + RADE_NSYM * (s + 1) + RADE_NCP);
        for (int k = 0; k < RADE_NC; ++k) {
            const std::complex<double> in(latents[2 * (RADE_NC * s + k)], latents[2 * (RADE_NC * s + k) + 1]);
            const std::complex<double> want = std::polar(std::tanh(std::abs(in)), std::arg(in));
            EXPECT_NEAR(X[k].real, want.real(), 1e-4) << s << "/" << k;
            EXPECT_NEAR(X[k].imag, want.imag(), 1e-4) << s << "/" << k;
        }
    }
}

TEST(OfdmModulator, AWrongWrittenCountStopsTheProcess)
{
    auto ofdm = MakeOfdm(3);
    ofdm->Ns = 3;  // a record no initialisation makes
    const std::vector<float> zeros(RADE_NLATENTS, 0.0f);
    Samples tx(RADE_NMF);
    EXPECT_DEATH(rade_ofdm_mod_frame(ofdm.get(), tx.data(), zeros.data()), "out_idx == Nmf");
}

// A noiseless frame and the next frame's pilot: with latents small enough for
// the limiter to stay linear the demodulated values are the latents scaled,
// without a phase error, whatever the window offset inside the prefix.
TEST(OfdmDemodulator, ANoiselessFrameGivesBackItsLatents)
{
    auto ofdm = MakeOfdm(3);
    const TStream s = Modulate(*ofdm, 2, 0.05f, 11);
    for (int t0 : {-16, -8, 0}) {
        float out[RADE_NLATENTS];
        float snr = -100.0f;
        ASSERT_EQ(rade_ofdm_demod_frame(ofdm.get(), out, s.samples.data(), t0, 0, 1, &snr), RADE_NLATENTS);
        const double c = Correlation(out, s.latents[0].data(), RADE_NLATENTS);
        EXPECT_GE(c, 0.999) << "t0 " << t0;
        EXPECT_GT(snr, 30.0f) << "t0 " << t0;
    }
}

// Windows aligned with the symbols (no early start), so the demodulator sees
// h = g0 + g1 e^(-j w a) itself; the delayed path stays inside the prefix. Only
// the phase is equalised per carrier (one common gain), so the correlation holds
// for a weak second path and the phase error is checked against a strong one.
// Without limiting the fit is exact on every carrier; with bottleneck 3 the
// limited pilot's own distortion leaves a few hundredths of a radian on average
// (more on a carrier in a deep fade).
TEST(OfdmDemodulator, EqualisesAPhaseRotationAndATwoPathChannel)
{
    struct TCase
    {
        const char* name;
        std::complex<float> g0;
        std::complex<float> g1;
        double min_correlation;
    };
    const TCase cases[] = {
        {"rotation", std::polar(1.0f, 2.1f), 0.0f, 0.999},
        {"weak second path", 1.0f, std::polar(0.15f, -0.7f), 0.99},
        {"rotated weak second path", std::polar(0.8f, -1.3f), std::polar(0.12f, 2.4f), 0.99},
        {"strong second path", std::polar(0.6f, 0.4f), std::polar(0.5f, -2.0f), 0.5},
    };
    for (const auto& [bottleneck, limited] : {std::pair{0, false}, std::pair{3, true}}) {
        auto ofdm = MakeOfdm(bottleneck);
        const TStream s = Modulate(*ofdm, 4, 0.05f, 12);
        for (const TCase& c : cases) {
            const Samples rx = TwoPath(s.samples, c.g0, c.g1, 20);
            for (int f = 1; f <= 2; ++f) {
                SCOPED_TRACE(testing::Message() << c.name << ", bottleneck " << bottleneck << ", frame " << f);
                float out[RADE_NLATENTS];
                float snr = 0.0f;
                rade_ofdm_demod_frame(ofdm.get(), out, rx.data() + f * RADE_NMF, 0, 0, 1, &snr);
                const float* want = s.latents[f].data();
                EXPECT_GE(Correlation(out, want, RADE_NLATENTS), c.min_correlation);
                double worst = 0.0;
                double mean = 0.0;
                for (int k = 0; k < RADE_NC; ++k) {
                    std::complex<double> acc = 0.0;
                    for (int j = 0; j < RADE_NS; ++j) {
                        const int i = 2 * (RADE_NC * j + k);
                        acc += std::complex<double>(out[i], out[i + 1]) * std::complex<double>(want[i], -want[i + 1]);
                    }
                    worst = std::max(worst, std::fabs(std::arg(acc)));
                    mean += std::fabs(std::arg(acc)) / RADE_NC;
                }
                if (limited)
                    EXPECT_LT(mean, 0.05);
                else
                    EXPECT_LT(worst, 1e-3);
            }
        }
    }
}

// A channel that follows g0 + g1 e^(-j w a) exactly on carriers 0..2 and 27..29
// (different g each) and nothing like it elsewhere: the edge carriers take the
// fits centred on carriers 1 and 28 and come out exact.
TEST(OfdmDemodulator, EdgeCarriersUseTheFitsCentredInside)
{
    auto ofdm = MakeOfdm(3);
    const float a = 8000.0f * ofdm->local_path_delay_s;
    auto model = [&](int k, std::complex<float> g0, std::complex<float> g1) {
        return g0 + g1 * std::polar(1.0f, -ofdm->w[k] * a);
    };
    std::complex<float> H[RADE_NC];
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int k = 0; k < RADE_NC; ++k)
        H[k] = {u(rng), u(rng)};
    for (int k = 0; k < 3; ++k)
        H[k] = model(k, {0.7f, 0.2f}, {-0.3f, 0.4f});
    for (int k = 27; k < 30; ++k)
        H[k] = model(k, {-0.2f, 0.9f}, {0.5f, 0.1f});
    RADE_COMP R[RADE_NC];
    for (int k = 0; k < RADE_NC; ++k) {
        const std::complex<float> r = H[k] * ofdm->P[k].real;
        R[k] = {r.real(), r.imag()};
    }
    RADE_COMP est[RADE_NC];
    rade_ofdm_est_pilots(ofdm.get(), est, R);
    for (int k : {0, 1, 28, 29}) {
        EXPECT_NEAR(est[k].real, H[k].real(), 1e-5) << k;
        EXPECT_NEAR(est[k].imag, H[k].imag(), 1e-5) << k;
    }
    // Carrier 2's own fit reaches into the random part and misses.
    EXPECT_GT(std::abs(std::complex<float>(est[2].real, est[2].imag) - H[2]), 0.05f);
}

// The estimate against the true Es/N0 of the pilot symbol: the estimator's own
// reading is 10 log10(S / 2N - 1) of the pilot, which the reported value maps
// by (x - 4.1343) / 0.765 - 3.0103 + 0.7918 dB.
TEST(OfdmDemodulator, SnrEstimateTracksTheEsN0OfWhiteNoise)
{
    auto ofdm = MakeOfdm(3);
    const int frames = 201;
    const TStream s = Modulate(*ofdm, frames, 0.05f, 13);
    const double pilot_power = Power(s.samples.data(), RADE_NSYM);
    std::mt19937 rng(14);
    double previous = -1e9;
    std::printf("Es/N0 dB | estimate dB | mapped back dB\n");
    for (int esn0 = 0; esn0 <= 20; ++esn0) {
        Samples rx = s.samples;
        AddNoise(rx.data(), int(rx.size()), pilot_power, esn0, rng);
        double sum = 0.0;
        for (int f = 0; f + 1 < frames; ++f) {
            float out[RADE_NLATENTS];
            float snr = 0.0f;
            rade_ofdm_demod_frame(ofdm.get(), out, rx.data() + f * RADE_NMF, -16, 0, 1, &snr);
            sum += snr;
        }
        const double mean = sum / (frames - 1);
        const double reading = (mean + 3.0103 - 0.7918) * 0.765 + 4.1343;
        std::printf("%8d | %11.2f | %14.2f\n", esn0, mean, reading);
        EXPECT_GT(mean, previous) << esn0;
        EXPECT_NEAR(mean, esn0, 4.0);
        previous = mean;
    }
}

TEST(OfdmTables, TheEooTemplateDependsOnlyOnTheBottleneck)
{
    for (int bottleneck : {0, 3}) {
        auto first = MakeOfdm(bottleneck);
        auto second = MakeOfdm(bottleneck);
        int n1 = 0, n2 = 0;
        const RADE_COMP* a = rade_ofdm_get_eoo(first.get(), &n1);
        const RADE_COMP* b = rade_ofdm_get_eoo(second.get(), &n2);
        ASSERT_EQ(n1, RADE_NEOO);
        ASSERT_EQ(n2, RADE_NEOO);
        EXPECT_EQ(std::memcmp(a, b, sizeof(RADE_COMP) * RADE_NEOO), 0) << bottleneck;
        for (int n = 2 * RADE_NSYM; n < 5 * RADE_NSYM; ++n)
            ASSERT_TRUE(a[n].real == 0.0f && a[n].imag == 0.0f) << n;
        EXPECT_GT(Power(a + 5 * RADE_NSYM, RADE_NSYM), 1e-6);
    }
}

TEST(OfdmTables, PairwiseAndNaiveSummationAgreeOnTheTransforms)
{
    auto ofdm = MakeOfdm(3);
    std::mt19937 rng(8);
    RADE_COMP t[RADE_M];
    RADE_COMP X[RADE_NC];
    FillGaussian(t, RADE_M, rng);
    FillGaussian(X, RADE_NC, rng);

    RADE_COMP fwd[RADE_NC];
    RADE_COMP inv[RADE_M];
    rade_ofdm_dft(ofdm.get(), fwd, t);
    rade_ofdm_idft(ofdm.get(), inv, X);

    auto relative = [](const RADE_COMP* got, const RADE_COMP* want, int count) {
        double d = 0, r = 0;
        for (int i = 0; i < count; ++i) {
            d += rade_norm2(got[i] - want[i]);
            r += rade_norm2(want[i]);
        }
        return std::sqrt(d / r);
    };
    RADE_COMP naive_fwd[RADE_NC];
    for (int k = 0; k < RADE_NC; ++k) {
        RADE_COMP acc{0, 0};
        for (int i = 0; i < RADE_M; ++i)
            acc = acc + ofdm->Wfwd[k][i] * t[i];
        naive_fwd[k] = acc;
    }
    RADE_COMP naive_inv[RADE_M];
    for (int i = 0; i < RADE_M; ++i) {
        RADE_COMP acc{0, 0};
        for (int k = 0; k < RADE_NC; ++k)
            acc = acc + ofdm->Winv[i][k] * X[k];
        naive_inv[i] = acc;
    }
    EXPECT_LT(relative(fwd, naive_fwd, RADE_NC), 1e-5);
    EXPECT_LT(relative(inv, naive_inv, RADE_M), 1e-5);
    // Not the same sum: the order of the additions differs.
    EXPECT_NE(std::memcmp(fwd, naive_fwd, sizeof(fwd)), 0);
}

TEST(OfdmTables, TheTransformsAndHelpersKeepTheirDefinitions)
{
    auto ofdm = MakeOfdm(3);
    std::mt19937 rng(9);
    RADE_COMP X[RADE_NC];
    FillGaussian(X, RADE_NC, rng);

    // Forward after inverse is the identity on the carriers.
    RADE_COMP x[RADE_M];
    RADE_COMP back[RADE_NC];
    rade_ofdm_idft(ofdm.get(), x, X);
    rade_ofdm_dft(ofdm.get(), back, x);
    for (int k = 0; k < RADE_NC; ++k) {
        EXPECT_NEAR(back[k].real, X[k].real, 1e-5) << k;
        EXPECT_NEAR(back[k].imag, X[k].imag, 1e-5) << k;
    }

    // The prefix is the symbol's tail; removing it gives the symbol back.
    RADE_COMP sym[RADE_NSYM];
    RADE_COMP bare[RADE_M];
    rade_ofdm_insert_cp(ofdm.get(), sym, x);
    rade_ofdm_remove_cp(ofdm.get(), bare, sym);
    EXPECT_EQ(std::memcmp(sym, x + RADE_M - RADE_NCP, sizeof(RADE_COMP) * RADE_NCP), 0);
    EXPECT_EQ(std::memcmp(bare, x, sizeof bare), 0);

    // The conjugate is taken of the first argument.
    const RADE_COMP a[2] = {{0.0f, 1.0f}, {2.0f, 0.0f}};
    const RADE_COMP b[2] = {{1.0f, 0.0f}, {0.0f, 3.0f}};
    const RADE_COMP d = rade_cdot(a, b, 2);
    EXPECT_FLOAT_EQ(d.real, 0.0f);
    EXPECT_FLOAT_EQ(d.imag, 5.0f);  // conj(j) 1 + 2 (3j)

    const RADE_COMP A[2 * 3] = {{1, 0}, {0, 1}, {2, 0}, {0, 0}, {1, 1}, {-1, 0}};
    const float Ar[2 * 3] = {1, -2, 0.5f, 0, 3, 1};
    const RADE_COMP v[3] = {{1, 2}, {3, -1}, {0, 1}};
    RADE_COMP y[2];
    rade_cmvmul(y, A, v, 2, 3);
    EXPECT_FLOAT_EQ(y[0].real, 2.0f);  // (1+2j) + j(3-j) + 2j = 2 + 7j
    EXPECT_FLOAT_EQ(y[0].imag, 7.0f);
    EXPECT_FLOAT_EQ(y[1].real, 4.0f);  // (1+j)(3-j) - j = 4 + 1j
    EXPECT_FLOAT_EQ(y[1].imag, 1.0f);
    rade_cmvmul_real(y, Ar, v, 2, 3);
    EXPECT_FLOAT_EQ(y[0].real, -5.0f);  // (1+2j) - 2(3-j) + 0.5j = -5 + 4.5j
    EXPECT_FLOAT_EQ(y[0].imag, 4.5f);
    EXPECT_FLOAT_EQ(y[1].real, 9.0f);  // 3(3-j) + j = 9 - 2j
    EXPECT_FLOAT_EQ(y[1].imag, -2.0f);
}

} // namespace
