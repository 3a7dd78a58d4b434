// The receiver on hostile input: noise of any level, impulses, full-scale square
// waves, abrupt frequency steps and RADE bursts cut at random points, in random
// order. Whatever comes, every call stays inside its buffers (the sanitizer build
// checks each access), asks for a size it may, and returns finite features.
//
// QH_RADE_FUZZ_SECONDS sets the signal time (default 20 s; the long run is 600).

#include "RadeLink.h"
#include "RadeV2Link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

using namespace RadeTest;

namespace {

double FuzzSeconds()
{
    const char* s = std::getenv("QH_RADE_FUZZ_SECONDS");
    const double v = s ? std::atof(s) : 0.0;
    return v > 0.0 ? v : 20.0;
}

// A source of samples in segments of random kind and length.
class TFuzzSource
{
public:
    // v2: the bursts are of the V2 modem.
    explicit TFuzzSource(std::uint32_t seed, bool v2 = false)
        : m_rng(seed), m_v2(v2)
    {
        rade_tx_init(m_tx.get(), nullptr, 3, 1, 0);
        rade_tx_v2_init(m_tx_v2.get(), 1);
    }

    RADE_COMP Next()
    {
        if (m_left == 0)
            Start();
        --m_left;
        ++m_n;
        switch (m_kind) {
        case 0: return Noise(m_level);
        case 1: return Uniform() < 0.002 ? RADE_COMP{float(m_level * Sign()), float(m_level * Sign())} : RADE_COMP{};
        case 2: {
            // Full-scale square wave in both parts, a quarter period apart.
            const double ph = std::fmod(m_phase += m_freq / RADE_FS, 1.0);
            return {ph < 0.5 ? 1.0f : -1.0f, std::fmod(ph + 0.25, 1.0) < 0.5 ? 1.0f : -1.0f};
        }
        case 3: {
            // A tone whose frequency jumps every few hundred samples.
            if (m_n % m_step == 0)
                m_freq = (Uniform() - 0.5) * 8000.0;
            m_phase += 2.0 * std::numbers::pi * m_freq / RADE_FS;
            return {float(m_level * std::cos(m_phase)), float(m_level * std::sin(m_phase))};
        }
        default: {
            // RADE frames (now and then an EOO frame), shifted, scaled, cut anywhere.
            if (m_pos >= m_burst.size())
                FillBurst();
            const RADE_COMP x = m_burst[m_pos++];
            m_phase += 2.0 * std::numbers::pi * m_freq / RADE_FS;
            const RADE_COMP r{float(m_level * std::cos(m_phase)), float(m_level * std::sin(m_phase))};
            return x * r + Noise(m_level * 0.05);
        }
        }
    }
    int kinds_seen = 0;

private:
    double Uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng); }
    double Sign() { return Uniform() < 0.5 ? -1.0 : 1.0; }
    RADE_COMP Noise(double level)
    {
        std::normal_distribution<double> g(0.0, level);
        return {float(g(m_rng)), float(g(m_rng))};
    }
    void Start()
    {
        m_kind = int(Uniform() * 5.0);
        kinds_seen |= 1 << m_kind;
        m_left = 1 + int(Uniform() * 3.0 * RADE_FS);  // up to 3 s
        m_level = std::pow(10.0, -6.0 + 10.0 * Uniform());  // 1e-6 .. 1e4
        m_freq = (Uniform() - 0.5) * (m_kind == 4 ? 120.0 : 8000.0);
        m_step = 20 + int(Uniform() * 2000.0);
        m_pos = m_burst.size();
        if (m_kind == 4) {
            // Start the burst anywhere inside a frame.
            FillBurst();
            m_pos = std::size_t(Uniform() * double(m_burst.size()));
        }
    }
    void FillBurst()
    {
        std::uniform_real_distribution<float> f(-30.0f, 30.0f);
        if (m_v2) {
            if (Uniform() < 0.15) {
                m_burst.resize(RADE_V2_NEOO);
                rade_tx_v2_eoo(m_tx_v2.get(), m_burst.data());
            } else {
                std::vector<float> features(RADE_V2_FEATURES_IN_OUT);
                for (float& v : features)
                    v = f(m_rng);
                m_burst.resize(RADE_V2_NMF);
                rade_tx_v2_process(m_tx_v2.get(), m_burst.data(), features.data());
            }
        } else if (Uniform() < 0.15) {
            std::vector<float> payload(RADE_NEOO_BITS);
            for (float& v : payload)
                v = f(m_rng) / 30.0f;
            rade_tx_state_set_eoo_bits(m_tx.get(), payload.data());
            m_burst.resize(RADE_NEOO);
            rade_tx_state_eoo(m_tx.get(), m_burst.data());
        } else {
            std::vector<float> features(RADE_FEATURES_IN_OUT);
            for (float& v : features)
                v = f(m_rng);
            m_burst.resize(RADE_NMF);
            rade_tx_process(m_tx.get(), m_burst.data(), features.data());
        }
        m_pos = 0;
    }

    std::mt19937 m_rng;
    bool m_v2;
    std::unique_ptr<rade_tx_state> m_tx = std::make_unique<rade_tx_state>();
    std::unique_ptr<rade_tx_v2_state> m_tx_v2 = std::make_unique<rade_tx_v2_state>();
    int m_kind = 0;
    long m_left = 0;
    long m_n = 0;
    int m_step = 100;
    double m_level = 1.0, m_freq = 0.0, m_phase = 0.0;
    std::vector<RADE_COMP> m_burst;
    std::size_t m_pos = 0;
};

} // namespace

TEST(RadeReceiverFuzz, AnyInputKeepsEveryCallInBounds)
{
    const double seconds = FuzzSeconds();
    TFuzzSource source(20261217);
    auto rx = std::make_unique<rade_rx_state>();
    ASSERT_EQ(rade_rx_init(rx.get(), nullptr, 3, 1, 1), 0);
    rade_rx_set_verbose(rx.get(), 0);
    std::vector<RADE_COMP> in(RADE_RX_NIN_MAX);
    std::vector<float> features(RADE_FEATURES_IN_OUT), eoo(RADE_NEOO_BITS);
    long samples = 0, calls = 0, syncs = 0, eoos = 0, decoded = 0;
    int max_tmax = -1, min_tmax = 1 << 30;
    int prev_state = RADE_RX_SEARCH;
    while (double(samples) < seconds * RADE_FS) {
        const int nin = rade_rx_nin(rx.get());
        ASSERT_TRUE(nin == 800 || nin == 960 || nin == 1120) << nin;
        for (int i = 0; i < nin; ++i)
            in[std::size_t(i)] = source.Next();
        if (rx->state == RADE_RX_SYNC) {
            const rade_rx_span span = rade_rx_sync_span(rx->tmax);
            ASSERT_GE(span.first, 0);
            ASSERT_LT(span.last, RADE_RX_BUF);
            max_tmax = std::max(max_tmax, int(rx->tmax));
            min_tmax = std::min(min_tmax, int(rx->tmax));
        }
        const int r = rade_rx_process(rx.get(), features.data(), eoo.data(), in.data());
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 2) << "features and EOO in one call";
        if (r & RADE_RX_FEATURES) {
            ++decoded;
            for (float v : features)
                ASSERT_TRUE(std::isfinite(v));
        }
        eoos += (r & RADE_RX_EOO) != 0;
        ASSERT_GE(rx->state, RADE_RX_SEARCH);
        ASSERT_LE(rx->state, RADE_RX_SYNC);
        syncs += rx->state == RADE_RX_SYNC && prev_state != RADE_RX_SYNC;
        prev_state = rx->state;
        samples += nin;
        ++calls;
    }
    // A long run has met every kind of input and taken the sync paths too.
    if (seconds >= 60.0) {
        EXPECT_EQ(source.kinds_seen, 31);
        EXPECT_GT(syncs, 0);
        EXPECT_GT(eoos, 0);
    }
    std::printf("fuzz: %.0f s, %ld calls, %ld syncs, %ld decoded frames, %ld EOO frames, tmax in sync %d .. %d\n",
                double(samples) / RADE_FS, calls, syncs, decoded, eoos, min_tmax, max_tmax);
}

// The same through the V2 receiver: every call takes its symbol from inside the
// window (the assertion would stop the test), asks for 120, 160 or 200 samples
// and returns finite features.
TEST(RadeReceiverFuzz, V2AnyInputKeepsEveryCallInBounds)
{
    const double seconds = FuzzSeconds();
    TFuzzSource source(20261218, true);
    auto rx = std::make_unique<rade_rx_v2_state>();
    ASSERT_EQ(rade_rx_v2_init(rx.get(), 1), 0);
    std::vector<RADE_COMP> in(RADE_V2_NIN_MAX);
    std::vector<float> features(RADE_V2_FEATURES_IN_OUT);
    long samples = 0, calls = 0, syncs = 0, eoos = 0, decoded = 0;
    float min_timing = 1e9f, max_timing = -1e9f;
    int prev_state = RADE_V2_IDLE;
    while (double(samples) < seconds * RADE_FS) {
        const int nin = rade_rx_v2_nin(rx.get());
        ASSERT_TRUE(nin == 120 || nin == 160 || nin == 200) << nin;
        if (rx->state == RADE_V2_IDLE) {
            ASSERT_EQ(nin, 160);
        }
        for (int i = 0; i < nin; ++i)
            in[std::size_t(i)] = source.Next();
        const int r = rade_rx_v2_process(rx.get(), features.data(), in.data());
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 2) << "features and EOO in one call";
        if (r & RADE_V2_RX_FEATURES) {
            ++decoded;
            for (float v : features)
                ASSERT_TRUE(std::isfinite(v));
        }
        if (rx->state == RADE_V2_SYNC) {
            min_timing = std::min(min_timing, rx->timing);
            max_timing = std::max(max_timing, rx->timing);
        }
        ASSERT_TRUE(std::isfinite(rx->agc_gain) && rx->agc_gain >= 0.1f && rx->agc_gain <= 10.0f);
        eoos += (r & RADE_V2_RX_EOO) != 0;
        syncs += rx->state == RADE_V2_SYNC && prev_state != RADE_V2_SYNC;
        prev_state = rx->state;
        samples += nin;
        ++calls;
    }
    if (seconds >= 60.0) {
        EXPECT_EQ(source.kinds_seen, 31);
        EXPECT_GT(syncs, 0);
    }
    std::printf("V2 fuzz: %.0f s, %ld calls, %ld syncs, %ld decoded frames, %ld EOO frames, timing in sync %.1f .. "
                "%.1f\n",
                double(samples) / RADE_FS, calls, syncs, decoded, eoos, double(min_timing), double(max_timing));
}
