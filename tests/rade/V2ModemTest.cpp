// The V2 modem through the channel simulator, on the built-in stand-in tables
// unless a test builds its own.

#include "NnetTestTables.h"
#include "RadeV2Link.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace RadeTest;

namespace {

Support::TRadeChannelParams Clean(double freq = 0.0, double ppm = 0.0)
{
    Support::TRadeChannelParams p;
    p.freq_offset_hz = freq;
    p.clock_ppm = ppm;
    p.delay_samples = 37;
    return p;
}

} // namespace

TEST(RadeV2Receiver, IdleAsksForOneSymbolAlways)
{
    Support::TRadeChannelParams p;
    p.signal_power = 0.01;
    p.snr_db = -10.0;  // noise alone, strong
    TV2Link link(p);
    for (int i = 0; i < 300; ++i) {
        const TV2Call c = link.Receive(false);
        ASSERT_EQ(c.state, RADE_V2_IDLE);
        ASSERT_EQ(c.nin, 160) << "call " << i;
    }
}

TEST(RadeV2Receiver, AcquiresAtTheFifthClearCall)
{
    TV2Link link(Clean());
    int clear_run = 0;
    for (int i = 0; i < 100; ++i) {
        const TV2Call c = link.Receive();
        clear_run = c.clear_call ? clear_run + 1 : 0;
        if (c.state == RADE_V2_SYNC) {
            EXPECT_EQ(clear_run, 5);
            EXPECT_EQ(link.rx->n_acq, 1);
            EXPECT_EQ(link.rx->n_veto, 0);
            return;
        }
        ASSERT_LT(clear_run, 5);
    }
    FAIL() << "no sync";
}

// 60 s at the far ends of the clock range: sync holds and the clock estimate
// converges. The channel's ppm is the transmitter's clock against ours, so our
// clock runs that much slow against it.
TEST(RadeV2Receiver, HoldsSyncAndTracksTheClock)
{
    for (double ppm : {200.0, -200.0}) {
        SCOPED_TRACE(ppm);
        TV2Link link(Clean(0.0, ppm));
        ASSERT_GT(link.ReceiveUntilSync(100), 0);
        const int calls = 60 * 50;
        int samples = 0;
        while (samples < 60 * 8000) {
            const TV2Call c = link.Receive();
            ASSERT_EQ(c.state, RADE_V2_SYNC) << "lost after " << samples << " samples";
            ASSERT_TRUE(c.nin == 120 || c.nin == 160 || c.nin == 200);
            samples += c.nin;
        }
        EXPECT_NEAR(rade_rx_v2_clock_offset_ppm(link.rx.get()), -ppm, 20.0);
        EXPECT_EQ(link.rx->n_acq, 1);
        EXPECT_GT(link.rx->n_decoded, calls / 2 - 50);
    }
}

TEST(RadeV2Receiver, FrequencyFromThePrefix)
{
    for (double f : {-20.0, -7.5, 0.0, 12.0, 20.0}) {
        SCOPED_TRACE(f);
        TV2Link link(Clean(f));
        ASSERT_GT(link.ReceiveUntilSync(100), 0);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(link.Receive().state, RADE_V2_SYNC);
        EXPECT_NEAR(link.rx->freq_offset, f, 0.5);
    }
}

// The estimate rises with the channel's SNR; the table goes to the test's output.
TEST(RadeV2Receiver, SnrEstimateRisesWithSnr)
{
    const double power = V2TxPower();
    float prev = -1e9f;
    std::printf("V2 SNR estimate (AWGN, dB in 3 kHz): channel -> estimate\n");
    for (double snr = 0.0; snr <= 20.0; snr += 5.0) {
        Support::TRadeChannelParams p = Clean();
        p.signal_power = power;
        p.snr_db = snr;
        p.seed = 3;
        TV2Link link(p);
        ASSERT_GT(link.ReceiveUntilSync(200), 0) << snr;
        double sum = 0.0;
        int n = 0;
        for (int i = 0; i < 400; ++i) {
            link.Receive();
            if (i >= 100) {
                sum += link.rx->snr_db;
                ++n;
            }
        }
        const float est = float(sum / n);
        std::printf("  %5.1f -> %5.1f\n", snr, double(est));
        EXPECT_GT(est, prev) << snr;
        prev = est;
    }
}

TEST(RadeV2Receiver, EooFrameEndsSync)
{
    TV2Link link(Clean(5.0));
    ASSERT_GT(link.ReceiveUntilSync(100), 0);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(link.Receive().state, RADE_V2_SYNC);
    link.SendEoo();
    int eoo_calls = 0;
    for (int i = 0; i < 100; ++i) {
        const TV2Call c = link.Receive(false);
        if (c.result & RADE_V2_RX_EOO) {
            ++eoo_calls;
            EXPECT_EQ(c.state, RADE_V2_IDLE);
            EXPECT_EQ(c.result & RADE_V2_RX_FEATURES, 0);
        }
        if (eoo_calls) {
            ASSERT_EQ(c.state, RADE_V2_IDLE) << "the rest of the over acquired again";
        }
    }
    EXPECT_EQ(eoo_calls, 1);
}

// One carrier off, the prefix sees a tuned signal: the frame-to-frame rho says
// otherwise, and the mistune estimate says which way.
TEST(RadeV2Receiver, SignalOneCarrierOffIsRefusedAndItsSideTold)
{
    for (double f : {62.5, -62.5}) {
        SCOPED_TRACE(f);
        TV2Link link(Clean(f));
        int synced_calls = 0;
        for (int i = 0; i < 400; ++i)
            synced_calls += link.Receive().state == RADE_V2_SYNC;
        EXPECT_GT(link.rx->n_veto + link.rx->n_wk_drop, 0);
        EXPECT_LT(synced_calls, 100);
        EXPECT_EQ(rade_rx_v2_mistune(link.rx.get()), f > 0 ? 1 : -1);
    }
    // A tuned signal tells no mistune.
    TV2Link tuned(Clean(3.0));
    for (int i = 0; i < 400; ++i)
        tuned.Receive();
    EXPECT_EQ(rade_rx_v2_mistune(tuned.rx.get()), 0);
    EXPECT_EQ(tuned.rx->n_veto, 0);
}

TEST(RadeV2Receiver, NonFiniteBlockIsSilenceAndLeavesTheGain)
{
    TV2Link link(Clean());
    ASSERT_GT(link.ReceiveUntilSync(100), 0);
    for (int i = 0; i < 40; ++i)
        link.Receive();
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        const float gain = link.rx->agc_gain;
        const float power = link.rx->agc_power;
        const int counted = link.rx->n_nonfinite;
        std::vector<RADE_COMP> in(std::size_t(rade_rx_v2_nin(link.rx.get())), RADE_COMP{0.1f, 0.1f});
        in[17].imag = bad;
        std::vector<float> features(RADE_V2_FEATURES_IN_OUT);
        rade_rx_v2_process(link.rx.get(), features.data(), in.data());
        EXPECT_EQ(link.rx->n_nonfinite, counted + 1);
        EXPECT_EQ(link.rx->agc_gain, gain);
        EXPECT_EQ(link.rx->agc_power, power);
        // The window got zeros (and the filter's tail of the signal before them).
        for (int i = RADE_V2_RX_BUF_SIZE - 40; i < RADE_V2_RX_BUF_SIZE; ++i)
            ASSERT_TRUE(std::isfinite(link.rx->buf[i].real) && std::isfinite(link.rx->buf[i].imag));
        for (float v : features)
            ASSERT_TRUE(std::isfinite(v));
    }
    // A finite block moves the AGC again.
    const float power = link.rx->agc_power;
    link.Receive();
    EXPECT_NE(link.rx->agc_power, power);
}

TEST(RadeV2Transmitter, WithoutTheFilterSendsTheModulatorsOutput)
{
    auto plain = std::make_unique<rade_tx_v2_state>();
    auto filtered = std::make_unique<rade_tx_v2_state>();
    ASSERT_EQ(rade_tx_v2_init(plain.get(), 0), 0);
    ASSERT_EQ(rade_tx_v2_init(filtered.get(), 1), 0);
    EXPECT_EQ(plain->data_symbol, -1.0f);
    // The same frame by hand: encoder, then the modulator.
    rade_enc_state enc{};
    rade_init_encoder_v2(&enc);
    std::mt19937 rng(1);
    for (int frame = 0; frame < 3; ++frame) {
        const auto f = V2Features(rng);
        std::vector<RADE_COMP> a(RADE_V2_NMF), b(RADE_V2_NMF), want(RADE_V2_NMF);
        ASSERT_EQ(rade_tx_v2_process(plain.get(), a.data(), f.data()), 320);
        ASSERT_EQ(rade_tx_v2_process(filtered.get(), b.data(), f.data()), 320);
        float in[RADE_FEATURE_WIDTH];
        for (int fr = 0; fr < 4; ++fr) {
            for (int c = 0; c < 20; ++c)
                in[21 * fr + c] = f[std::size_t(36 * fr + c)];
            in[21 * fr + 20] = -1.0f;
        }
        float z[RADE_V2_NLATENTS];
        rade_core_encoder_v2(&enc, &plain->enc_model, z, in, plain->arch);
        rade_v2_ofdm_mod_frame(&plain->ofdm, want.data(), z);
        EXPECT_EQ(std::memcmp(a.data(), want.data(), sizeof(RADE_COMP) * 320), 0);
        EXPECT_NE(std::memcmp(b.data(), want.data(), sizeof(RADE_COMP) * 320), 0);
    }
    std::vector<RADE_COMP> eoo(RADE_V2_NEOO);
    ASSERT_EQ(rade_tx_v2_eoo(plain.get(), eoo.data()), 960);
    int n = 0;
    EXPECT_EQ(std::memcmp(eoo.data(), rade_v2_ofdm_get_eoo(&plain->ofdm, &n), sizeof(RADE_COMP) * 960), 0);
}

namespace {

// Tables that carry the data symbol and let the frame-sync network tell the two
// symbols of a frame apart. The encoder puts a steady marker on carrier 7 of the
// first symbol (nothing on carrier 7 of the second) and the data symbol of frame
// 0 on carrier 11 of the first; the frame-sync network scores carrier 7's
// magnitude in the first symbol of its pair against the second; the decoder
// maps carrier 11 back (saturated, so the receive gain does not matter) to frame
// 0's auxiliary value. Carriers 3, 7 and 11 run whole cycles over the prefix,
// so a steady value there keeps the prefix's frequency estimate true. V2 has no
// pilots: the data symbol is sent rotated against the constant phase the two
// band-pass filters add (their shift to and from 0 Hz around a delay).
struct TDataSymbolTables
{
    static constexpr int kMarker = 2 * 7;  // latents of carrier 7, symbol 0
    static constexpr int kData = 2 * 11;   // carrier 11, symbol 0
    TTable enc{rade_standin_make(rade_network::enc_v2, rade_standin_set::pass_through)};
    TTable dec{rade_standin_make(rade_network::dec_v2, rade_standin_set::pass_through)};
    TTable sync{rade_standin_zero(rade_network::sync)};
    rade_enc_model enc_model{};
    rade_dec_model dec_model{};
    rade_sync_model sync_model{};

    explicit TDataSymbolTables(float filter_phase)
    {
        const auto dense1 = enc.layer("enc_v2_dense1");
        const auto zdense = enc.layer("enc_v2_zdense");
        for (int z : {kData, kData + 1, kMarker, kMarker + 1, kMarker + 28, kMarker + 29})
            rade_standin_set_weight(enc.t, zdense, z, z, 0.0f);
        rade_standin_set_weight(enc.t, dense1, RADE_NB_FEATURES, kData, 1.0f);
        rade_standin_set_weight(enc.t, zdense, kData, kData, 4.0f * std::cos(-filter_phase));
        rade_standin_set_weight(enc.t, zdense, kData, kData + 1, 4.0f * std::sin(-filter_phase));
        rade_standin_set_bias(enc.t, zdense, kMarker, 3.0f);
        rade_standin_set_bias(enc.t, zdense, kMarker + 1, 3.0f);
        rade_standin_finish(enc.t);
        enc.refresh();

        const auto d1 = dec.layer("dec_v2_dense1");
        const auto out = dec.layer("dec_v2_output");
        rade_standin_set_weight(dec.t, d1, kData, kData, 2.0f);
        for (int o = 0; o < RADE_FEATURE_WIDTH; ++o)
            rade_standin_set_weight(dec.t, out, kData, o, 0.0f);
        rade_standin_set_weight(dec.t, out, kData, RADE_NB_FEATURES, 1.0f);
        rade_standin_set_bias(dec.t, out, RADE_NB_FEATURES, 0.0f);
        rade_standin_finish(dec.t);
        dec.refresh();

        const auto s1 = sync.layer("sync_dense1");
        const auto s2 = sync.layer("sync_dense2");
        const auto s3 = sync.layer("sync_dense3");
        const int inputs[4] = {kMarker, kMarker + 1, kMarker + 28, kMarker + 29};
        for (int i = 0; i < 4; ++i) {
            rade_standin_set_weight(sync.t, s1, inputs[i], 2 * i, 1.0f);
            rade_standin_set_weight(sync.t, s1, inputs[i], 2 * i + 1, -1.0f);
            for (int u = 2 * i; u < 2 * i + 2; ++u) {
                rade_standin_set_weight(sync.t, s2, u, 0, i < 2 ? 1.0f : -1.0f);
                rade_standin_set_weight(sync.t, s2, u, 1, i < 2 ? -1.0f : 1.0f);
            }
        }
        rade_standin_set_weight(sync.t, s3, 0, 0, 1.0f);
        rade_standin_set_weight(sync.t, s3, 1, 0, -1.0f);
        rade_standin_finish(sync.t);
        sync.refresh();

        EXPECT_EQ(init_radeencv2(&enc_model, enc.get()), 0);
        EXPECT_EQ(init_radedecv2(&dec_model, dec.get()), 0);
        EXPECT_EQ(init_radesync(&sync_model, sync.get()), 0);
    }
};

// The constant phase a band-pass filter adds: its low-pass delay at the centre.
float FilterPhase(const rade_bpf& bpf) { return bpf.w * float(bpf.ntap - 1) / 2.0f; }

} // namespace

// Without pilots nothing holds the constellation's phase: a small error of the
// prefix's frequency estimate turns it slowly, so the check looks at the frames
// soon after acquisition.
TEST(RadeV2Link, DataSymbolComesBackOnTheRightPairing)
{
    auto probe = std::make_unique<TV2Link>(Clean());
    TDataSymbolTables tables(FilterPhase(probe->tx->bpf) + FilterPhase(probe->rx->bpf));
    for (float value : {1.0f, -1.0f}) {
        SCOPED_TRACE(value);
        TV2Link link(Clean(), &tables.enc_model, &tables.dec_model, &tables.sync_model);
        rade_tx_v2_set_data_symbol(link.tx.get(), value);
        ASSERT_GT(link.ReceiveUntilSync(100), 0);
        int decoded = 0;
        for (int i = 0; i < 20; ++i) {
            const TV2Call c = link.Receive();
            ASSERT_EQ(c.state, RADE_V2_SYNC);
            if (c.result & RADE_V2_RX_FEATURES) {
                ++decoded;
                ASSERT_NEAR(rade_rx_v2_get_data_symbol(link.rx.get()), value, 0.1)
                    << "decode " << decoded;
            }
        }
        EXPECT_GE(decoded, 9);
    }
}
