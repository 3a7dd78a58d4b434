#include "NnetTestTables.h"
#include "RadeLink.h"
#include "RadeTestSignals.h"
#include "quillhaven_rade.h"
#include "rade_tx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace RadeTest;

namespace {

// An encoder on the pseudo-random stand-in set: every layer and state does something.
struct TRandomEncoder
{
    TTable table{rade_standin_make(rade_network::enc, rade_standin_set::pseudo_random, 7)};
    rade_enc_model model{};
    TRandomEncoder() { EXPECT_EQ(init_radeenc(&model, table.get(), RADE_FEATURE_WIDTH), 0); }
};

std::unique_ptr<rade_tx_state> MakeTx(const rade_enc_model* model, int bpf_en = 0)
{
    auto tx = std::make_unique<rade_tx_state>();
    EXPECT_EQ(rade_tx_init(tx.get(), model, 3, 1, bpf_en), 0);
    return tx;
}

Samples Frame(rade_tx_state* tx, const std::vector<float>& features)
{
    Samples out(RADE_NMF);
    EXPECT_EQ(rade_tx_process(tx, out.data(), features.data()), RADE_NMF);
    return out;
}

bool Same(const Samples& a, const Samples& b, int from = 0, int n = -1)
{
    if (n < 0)
        n = int(a.size()) - from;
    return std::memcmp(a.data() + from, b.data() + from, sizeof(RADE_COMP) * std::size_t(n)) == 0;
}

} // namespace

TEST(RadeTransmitter, SizesAndBinding)
{
    auto tx = MakeTx(nullptr);
    EXPECT_EQ(rade_tx_n_features_in(tx.get()), 432);
    EXPECT_EQ(rade_tx_n_samples_out(tx.get()), 960);
    EXPECT_EQ(rade_tx_n_eoo_out(tx.get()), 1152);
    EXPECT_EQ(rade_tx_n_eoo_bits(tx.get()), 180);
    EXPECT_EQ(tx->num_features, 21);
    // Without the auxiliary value the input would be 80 wide, which the built-in
    // encoder (84 inputs) does not bind to.
    auto tx0 = std::make_unique<rade_tx_state>();
    EXPECT_EQ(rade_tx_init(tx0.get(), nullptr, 3, 0, 0), -1);
}

// Only the first 20 floats of each 36-float frame reach the encoder, on every
// frame of a run (the encoder state carries the same either way).
TEST(RadeTransmitter, FeatureFloatsTwentyToThirtyFiveChangeNothing)
{
    TRandomEncoder enc;
    auto a = MakeTx(&enc.model);
    auto b = MakeTx(&enc.model);
    std::mt19937 rng(3);
    for (int frame = 0; frame < 5; ++frame) {
        auto fa = RandomFeatures(rng, 2.0f);
        auto fb = fa;
        std::uniform_real_distribution<float> wild(-1e6f, 1e6f);
        for (int f = 0; f < 12; ++f)
            for (int c = 20; c < 36; ++c)
                fb[std::size_t(36 * f + c)] = frame == 4 ? NAN : wild(rng);
        EXPECT_TRUE(Same(Frame(a.get(), fa), Frame(b.get(), fb))) << "frame " << frame;
    }
}

// The encoder state carries over: the same input twice gives two different
// frames, and a fresh (or reset) state repeats the first one exactly.
TEST(RadeTransmitter, EncoderStateCarriesFromFrameToFrame)
{
    TRandomEncoder enc;
    std::mt19937 rng(5);
    const auto f = RandomFeatures(rng, 1.0f);
    auto tx = MakeTx(&enc.model);
    const Samples first = Frame(tx.get(), f);
    const Samples second = Frame(tx.get(), f);
    // The pilot symbol is the same in both; the data symbols are not.
    EXPECT_TRUE(Same(first, second, 0, RADE_NSYM));
    EXPECT_FALSE(Same(first, second, RADE_NSYM));
    EXPECT_TRUE(Same(Frame(MakeTx(&enc.model).get(), f), first));
    rade_tx_reset(tx.get());
    EXPECT_TRUE(Same(Frame(tx.get(), f), first));
}

// Symbols 0, 1 and 5 of every EOO frame are the template's; 2 to 4 carry the
// payload through the transform, the pilot gain, the limiter and the prefix.
TEST(RadeTransmitter, EooFrameCarriesThePayloadInSymbolsTwoToFour)
{
    auto tx = MakeTx(nullptr);
    std::mt19937 rng(9);
    std::vector<float> ones(RADE_NEOO_BITS, 0.0f), qpsk(RADE_NEOO_BITS), noise(RADE_NEOO_BITS);
    for (int i = 0; i < RADE_NEOO_BITS; i += 2)
        ones[std::size_t(i)] = 1.0f;
    ASSERT_EQ(qm_rade_encode_eoo_callsign("Q9ZZZ", qpsk.data(), RADE_NEOO_BITS), 1);
    std::normal_distribution<float> g(0.0f, 3.0f);
    for (float& x : noise)
        x = g(rng);

    int n = 0;
    const RADE_COMP* tpl = rade_ofdm_get_eoo(&tx->ofdm, &n);
    const Samples templ(tpl, tpl + n);
    Samples frames[3];
    const std::vector<float>* payloads[3] = {&ones, &qpsk, &noise};
    for (int p = 0; p < 3; ++p) {
        rade_tx_state_set_eoo_bits(tx.get(), payloads[p]->data());
        frames[p].resize(RADE_NEOO);
        ASSERT_EQ(rade_tx_state_eoo(tx.get(), frames[p].data()), RADE_NEOO);
        for (int s : {0, 1, 5})
            EXPECT_TRUE(Same(frames[p], templ, RADE_NSYM * s, RADE_NSYM)) << "payload " << p << " symbol " << s;
        const Samples expect = EooFrame(tx->ofdm, payloads[p]->data());
        EXPECT_TRUE(Same(frames[p], expect, 2 * RADE_NSYM, 3 * RADE_NSYM)) << "payload " << p;
    }
    // The callsign's 56 QPSK values fill symbol 2 and most of 3; symbol 4 is all
    // 1 + 0j filler, as in the all-ones payload.
    for (int s = 2; s <= 4; ++s) {
        EXPECT_EQ(Same(frames[0], frames[1], RADE_NSYM * s, RADE_NSYM), s == 4) << s;
        EXPECT_FALSE(Same(frames[1], frames[2], RADE_NSYM * s, RADE_NSYM)) << s;
    }
    // The payload is taken when the frame is built: an older frame stays as it was.
    Samples again(RADE_NEOO);
    rade_tx_state_set_eoo_bits(tx.get(), qpsk.data());
    rade_tx_state_eoo(tx.get(), again.data());
    EXPECT_TRUE(Same(again, frames[1]));
}

// With the band-pass filter on, modem and EOO frames stay within magnitude 1 and
// differ from the unfiltered ones.
TEST(RadeTransmitter, FilteredFramesAreLimitedToMagnitudeOne)
{
    auto plain = MakeTx(nullptr, 0);
    auto filtered = MakeTx(nullptr, 1);
    EXPECT_EQ(filtered->bpf.ntap, 101);
    std::mt19937 rng(2);
    for (int i = 0; i < 4; ++i) {
        const auto f = RandomFeatures(rng, 30.0f);
        const Samples a = Frame(plain.get(), f), b = Frame(filtered.get(), f);
        EXPECT_FALSE(Same(a, b));
        for (const RADE_COMP& x : b)
            ASSERT_LE(rade_norm2(x), 1.0f + 1e-6f);
    }
    Samples eoo(RADE_NEOO);
    rade_tx_state_eoo(filtered.get(), eoo.data());
    for (const RADE_COMP& x : eoo)
        ASSERT_LE(rade_norm2(x), 1.0f + 1e-6f);
}
