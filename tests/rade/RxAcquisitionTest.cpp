// The acquisition steps and the receiver's own texts and bounds, on synthetic
// buffers.

#include "RadeLocale.h"
#include "RadeTestSignals.h"
#include "rade_acq.h"
#include "rade_rx.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <unistd.h>

using namespace RadeTest;

namespace {

struct TAcq
{
    std::unique_ptr<rade_ofdm> ofdm = std::make_unique<rade_ofdm>();
    std::unique_ptr<rade_acq> acq = std::make_unique<rade_acq>();
    TAcq()
    {
        rade_ofdm_init(ofdm.get(), 3);
        rade_acq_init(acq.get(), ofdm.get(), 100.0f, 2.5f);
    }
};

// Buffer of RADE_RX_BUF samples: noise of the given variance per complex
// sample, pilots p (or pend) at t and t + 960, all shifted by f Hz.
Samples PilotBuffer(const rade_ofdm& ofdm, int t, double f, double noise_var, bool eoo_second, std::uint32_t seed)
{
    Samples x(RADE_RX_BUF, RADE_COMP{0, 0});
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, std::sqrt(noise_var / 2.0));
    for (RADE_COMP& v : x)
        v = {float(g(rng)), float(g(rng))};
    for (int k = 0; k < 2; ++k) {
        const RADE_COMP* p = (k == 1 && eoo_second) ? ofdm.pend : ofdm.p;
        for (int n = 0; n < RADE_M; ++n) {
            const int i = t + RADE_NMF * k + n;
            const double w = 2.0 * std::numbers::pi * f * i / RADE_FS;
            x[std::size_t(i)] = x[std::size_t(i)] + p[n] * RADE_COMP{float(std::cos(w)), float(std::sin(w))};
        }
    }
    return x;
}

std::string Status(const rade_rx_state* rx, int state, int valid, int eoo)
{
    char line[256];
    rade_rx_format_status(rx, state, valid, eoo, line, sizeof line);
    return line;
}

} // namespace

TEST(RadeAcquisition, RecordHoldsTheGridAndThePilotsBothWays)
{
    TAcq a;
    ASSERT_EQ(a.acq->Nf, 40);
    EXPECT_EQ(a.acq->fcoarse_range[0], -50.0f);
    EXPECT_EQ(a.acq->fcoarse_range[39], 47.5f);
    EXPECT_EQ(a.acq->fcoarse_range[21], 2.5f);
    EXPECT_EQ(a.acq->seed, 1u);
    double norm = 0.0;
    for (int n = 0; n < RADE_M; ++n)
        norm += rade_norm2(a.ofdm->p[n]);
    EXPECT_FLOAT_EQ(a.acq->pilot_norm, float(std::sqrt(norm)));
    for (int f = 0; f < 40; f += 13)
        for (int n = 0; n < RADE_M; n += 7) {
            const double w = 2.0 * std::numbers::pi * a.acq->fcoarse_range[f] * n / RADE_FS;
            const RADE_COMP s = a.ofdm->p[n] * RADE_COMP{float(std::cos(w)), float(std::sin(w))};
            EXPECT_NEAR(a.acq->pilots[f][n].real, s.real, 1e-6f);
            EXPECT_NEAR(a.acq->pilots[f][n].imag, s.imag, 1e-6f);
            EXPECT_EQ(a.acq->pilots_re[n][f], a.acq->pilots[f][n].real);
            EXPECT_EQ(a.acq->pilots_im[n][f], a.acq->pilots[f][n].imag);
        }
}

// On noise alone, sigma is the per-part deviation of D: pilot norm times the
// noise deviation per part; the threshold is sigma times sqrt(-ln(1e-5 / 5)).
TEST(RadeAcquisition, NoiseScaleFollowsTheRayleighMean)
{
    TAcq a;
    const double var = 0.04;
    const Samples x = PilotBuffer(*a.ofdm, 0, 0.0, var, false, 3);
    Samples noise(x.size());
    std::mt19937 rng(3);
    FillGaussian(noise.data(), int(noise.size()), rng);
    for (RADE_COMP& v : noise)
        v = float(std::sqrt(var / 2.0)) * v;
    int t = 0;
    float f = 0;
    EXPECT_EQ(rade_acq_detect_pilots(a.acq.get(), noise.data(), &t, &f), 0);
    const double expect = a.acq->pilot_norm * std::sqrt(var / 2.0);
    const float s1 = rade_acq_sigma(a.acq.get(), a.acq->Dt1), s2 = rade_acq_sigma(a.acq.get(), a.acq->Dt2);
    EXPECT_NEAR(s1, expect, 0.03 * expect);
    EXPECT_NEAR(s2, expect, 0.03 * expect);
    EXPECT_NEAR(a.acq->Dthresh, (s1 + s2) * std::sqrt(-std::log(1e-5 / 5)), 1e-3 * a.acq->Dthresh);
}

// A pilot pair is found at its position and grid frequency; refinement takes an
// off-grid offset to the nearest 0.1 Hz; the check sees it and tells an EOO frame.
TEST(RadeAcquisition, DetectRefineAndCheckFindThePilots)
{
    struct TCase
    {
        int t;
        double f;
    };
    for (const TCase& tc : {TCase{0, -50.0}, TCase{517, 12.5}, TCase{959, 47.5}, TCase{300, -33.3}}) {
        SCOPED_TRACE(tc.t);
        TAcq a;
        const Samples x = PilotBuffer(*a.ofdm, tc.t, tc.f, 1e-4, false, std::uint32_t(tc.t + 1));
        int t = -1;
        float f = 0;
        ASSERT_EQ(rade_acq_detect_pilots(a.acq.get(), x.data(), &t, &f), 1);
        EXPECT_EQ(t, tc.t);
        EXPECT_NEAR(f, tc.f, 1.25);
        EXPECT_GT(a.acq->Dtmax12, a.acq->Dthresh);

        rade_acq_refine(a.acq.get(), x.data(), &t, &f, std::max(t - 8, 0), t + 8, f - 2.0f, f + 2.0f, 0.1f);
        EXPECT_EQ(t, tc.t);
        EXPECT_NEAR(f, tc.f, 0.11);

        int eoo = -1;
        EXPECT_EQ(rade_acq_check_pilots(a.acq.get(), x.data(), t, f, &eoo), 1);
        EXPECT_EQ(eoo, 0);
        // The end-of-over frame: EOO pilots one symbol and one frame after the pilot.
        Samples e = PilotBuffer(*a.ofdm, tc.t, tc.f, 0.01, true, 9);
        for (int n = 0; n < RADE_M; ++n) {
            const int i = tc.t + RADE_NSYM + n;
            const double w = 2.0 * std::numbers::pi * tc.f * i / RADE_FS;
            e[std::size_t(i)] = e[std::size_t(i)] + a.ofdm->pend[n] * RADE_COMP{float(std::cos(w)), float(std::sin(w))};
        }
        rade_acq_check_pilots(a.acq.get(), e.data(), t, f, &eoo);
        EXPECT_EQ(eoo, 1);
    }
}

// The check refreshes the noise tables at the 48 positions the generator gives,
// starting from 1, and nowhere else.
TEST(RadeAcquisition, CheckRefreshesTheTablesWhereTheGeneratorSays)
{
    TAcq a;
    const Samples x = PilotBuffer(*a.ofdm, 100, 0.0, 0.01, false, 4);
    std::set<int> expect;
    std::uint32_t s = 1;
    for (int i = 0; i < 48; ++i) {
        s = s * 1664525u + 1013904223u;
        expect.insert(int((s >> 8) % 960u));
    }
    int eoo = 0;
    rade_acq_check_pilots(a.acq.get(), x.data(), 100, 0.0f, &eoo);
    EXPECT_EQ(a.acq->seed, s);
    std::set<int> touched;
    for (int t = 0; t < 960; ++t)
        if (rade_norm2(a.acq->Dt1[t][0]) > 0.0f && rade_norm2(a.acq->Dt2[t][39]) > 0.0f)
            touched.insert(t);
    EXPECT_EQ(touched, expect);
}

// The status line, field by field, as the C library's "%3d … %8.2f" would print
// it in the C locale.
TEST(RadeReceiverStatus, LineHasItsFixedFormat)
{
    auto rx = std::make_unique<rade_rx_state>();
    ASSERT_EQ(rade_rx_init(rx.get(), nullptr, 3, 1, 1), 0);
    rx->frame_counter = 7;
    rx->valid_count = 25;
    rx->acq.Dthresh = 12.34f;
    rx->acq.Dtmax12 = 123.456f;
    rx->acq.Dtmax12_eoo = 1.5f;
    rx->tmax = 321;
    rx->fmax = -12.3456f;
    rx->snrdB_3k_est = 7.5f;
    rx->uw_errors = 2;
    EXPECT_EQ(Status(rx.get(), RADE_RX_SYNC, 1, 0),
              "  7 state:       sync valid: 1 0 25 Dthresh:    12.34 Dtmax12:   123.46     1.50 tmax:  321 fmax: "
              "-12.35 SNRdB:  7.50 uw_err: 2\n");
    rx->frame_counter = 1234;
    rx->valid_count = 1;
    rx->acq.Dthresh = 123456.789f;
    rx->tmax = 5;
    rx->fmax = 47.5f;
    rx->snrdB_3k_est = -3.25f;
    EXPECT_EQ(Status(rx.get(), RADE_RX_CANDIDATE, 1, 1),
              "1234 state:  candidate valid: 1 1  1 Dthresh: 123456.79 Dtmax12:   123.46     1.50 tmax:    5 fmax:  "
              "47.50 SNRdB: -3.25\n");
    // Without the auxiliary value there is no unique-word count, in sync too.
    rx->auxdata = 0;
    EXPECT_EQ(Status(rx.get(), RADE_RX_SYNC, 0, 0).find("uw_err"), std::string::npos);
}

// The host program may set a locale with a decimal comma; the library's line
// keeps the point.
TEST(RadeReceiverStatus, LineIgnoresTheProcessLocale)
{
    std::string line, written;
    bool comma = false;
    {
        TCommaLocale locale;
        comma = locale.active();

        auto rx = std::make_unique<rade_rx_state>();
        rade_rx_init(rx.get(), nullptr, 3, 1, 1);
        rx->acq.Dthresh = 12.34f;
        line = Status(rx.get(), RADE_RX_SEARCH, 0, 0);
        // And what a call writes to the error stream.
        Samples zeros(960, RADE_COMP{0, 0});
        std::vector<float> features(RADE_FEATURES_IN_OUT), eoo(RADE_NEOO_BITS);
        testing::internal::CaptureStderr();
        rade_rx_process(rx.get(), features.data(), eoo.data(), zeros.data());
        written = testing::internal::GetCapturedStderr();
    }
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma could be set";
    EXPECT_NE(line.find("Dthresh:    12.34 "), std::string::npos) << line;
    EXPECT_EQ(written.find(','), std::string::npos) << written;
    EXPECT_NE(written.find("fmax: -50.00 SNRdB:  0.00\n"), std::string::npos) << written;
}

// Every sample a call in sync reads lies inside the buffer for every tmax the
// state machine can start a call with: 0 .. 960 on the first frame in sync (the
// search's 0 .. 959 and the one-sample refinement), 160 .. 807 after a slip.
TEST(RadeReceiverBounds, SyncCallsStayInsideTheBuffer)
{
    for (int t = 0; t <= 960; ++t) {
        const rade_rx_span s = rade_rx_sync_span(t);
        ASSERT_GE(s.first, 0) << t;
        ASSERT_LT(s.last, RADE_RX_BUF) << t;
    }
    // The calls themselves at the extremes, on noise (the sanitizer build sees any
    // access outside).
    auto rx = std::make_unique<rade_rx_state>();
    std::mt19937 rng(8);
    Samples in(RADE_RX_NIN_MAX);
    std::vector<float> features(RADE_FEATURES_IN_OUT), eoo(RADE_NEOO_BITS);
    for (int t : {0, 1, 8, 9, 31, 32, 159, 160, 799, 800, 807, 959, 960}) {
        SCOPED_TRACE(t);
        rade_rx_init(rx.get(), nullptr, 3, 1, 1);
        rade_rx_set_verbose(rx.get(), 0);
        FillGaussian(rx->rx_buf, RADE_RX_BUF, rng);
        rx->state = RADE_RX_SYNC;
        rx->valid_count = 25;
        rx->tmax = t;
        FillGaussian(in.data(), rx->nin, rng);
        rade_rx_process(rx.get(), features.data(), eoo.data(), in.data());
        EXPECT_TRUE(rx->nin == 800 || rx->nin == 960 || rx->nin == 1120);
        EXPECT_GE(rx->tmax, 160);
        EXPECT_LT(rx->tmax, 808);
    }
}
