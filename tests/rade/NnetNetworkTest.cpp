#include "NnetTestTables.h"
#include "rade_weights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

using namespace RadeTest;

namespace {

constexpr int kArch = 0;

// One network of either kind behind one step function, on a table of our own.
struct TNet
{
    rade_network net;
    rade_enc_model enc{};
    rade_dec_model dec{};
    std::unique_ptr<rade_enc_state> es = std::make_unique<rade_enc_state>();
    std::unique_ptr<rade_dec_state> ds = std::make_unique<rade_dec_state>();
    std::unique_ptr<rade_dec_v2_state> ds2 = std::make_unique<rade_dec_v2_state>();

    TNet(rade_network n, const WeightArray* table)
        : net(n)
    {
        std::string why;
        const int rc = rade_network_is_encoder(n) ? rade_bind_encoder(&enc, table, n, RADE_FEATURE_WIDTH, &why)
                                                  : rade_bind_decoder(&dec, table, n, RADE_FEATURE_WIDTH, &why);
        EXPECT_EQ(rc, 0) << why;
        clear();
    }
    void clear()
    {
        rade_init_encoder(es.get());
        rade_init_decoder(ds.get());
        rade_init_decoder_v2(ds2.get());
    }
    int in_width() const { return rade_network_dims(net).inputs; }
    int out_width() const { return rade_network_dims(net).outputs; }
    std::vector<float> step(const std::vector<float>& in, int bottleneck = 0)
    {
        std::vector<float> out(std::size_t(out_width()), std::numeric_limits<float>::quiet_NaN());
        switch (net) {
        case rade_network::enc: rade_core_encoder(es.get(), &enc, out.data(), in.data(), kArch, bottleneck); break;
        case rade_network::enc_v2: rade_core_encoder_v2(es.get(), &enc, out.data(), in.data(), kArch); break;
        case rade_network::dec: rade_core_decoder(ds.get(), &dec, out.data(), in.data(), kArch); break;
        case rade_network::dec_v2: rade_core_decoder_v2(ds2.get(), &dec, out.data(), in.data(), kArch); break;
        case rade_network::sync: break;
        }
        return out;
    }
};

std::string P(rade_network net)
{
    return rade_network_prefix(net);
}

// The last layer of a network (zdense or output), the one that reads the work vector.
std::string Reader(rade_network net)
{
    return P(net) + (rade_network_is_encoder(net) ? "zdense" : "output");
}

std::vector<float> Random(std::mt19937& rng, int n, float amp)
{
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(static_cast<std::size_t>(n));
    for (auto& x : v)
        x = d(rng);
    return v;
}

// The encoders and decoders (the sync network apart).
constexpr rade_network kCodecNets[] = {rade_network::enc, rade_network::dec, rade_network::enc_v2, rade_network::dec_v2};

}  // namespace

// Where each layer's output lands in the work vector: a table that is zero but
// for one layer's bias (so that layer alone puts out a constant) and a reader
// whose outputs sum the work vector below, inside and above the expected slice
// and pick its first and last element.
TEST(RadeNetworks, EachLayerAppendsItsOutputWhereTheStepsSay)
{
    struct tslice
    {
        const char* layer;  // without prefix; a GRU is named by its input layer
        int at;
        int len;
    };
    struct tcase
    {
        rade_network net;
        std::vector<tslice> slices;
    };
    const std::vector<tcase> cases = {
        {rade_network::enc,
         {{"dense1", 0, 64},       {"gru1_input", 64, 64},   {"conv1", 128, 96},  {"gru2_input", 224, 64},
          {"conv2", 288, 96},      {"gru3_input", 384, 64},  {"conv3", 448, 96},  {"gru4_input", 544, 64},
          {"conv4", 608, 96},      {"gru5_input", 704, 64},  {"conv5", 768, 96}}},
        {rade_network::dec,
         {{"dense1", 0, 96},       {"gru1_input", 96, 96},   {"conv1", 192, 32},  {"gru2_input", 224, 96},
          {"conv2", 320, 32},      {"gru3_input", 352, 96},  {"conv3", 448, 32},  {"gru4_input", 480, 96},
          {"conv4", 576, 32},      {"gru5_input", 608, 96},  {"conv5", 704, 32}}},
        {rade_network::dec_v2,
         {{"dense1", 0, 128},      {"gru1_input", 128, 128}, {"conv1", 256, 32},  {"gru3_input", 448, 128},
          {"conv5", 896, 32}}},
    };
    for (const tcase& c : cases) {
        const int work = rade_network_dims(c.net).work;
        for (const tslice& s : c.slices) {
            SCOPED_TRACE(P(c.net) + s.layer);
            TTable table(rade_standin_zero(c.net));
            const rade_layer_spec layer = table.layer(P(c.net) + s.layer);
            const bool gru = layer.name.find("_gru") != std::string::npos;
            // A GRU from a zero state: z = sigmoid(0), candidate tanh(0.5): state 0.5 tanh(0.5).
            for (int o = 0; o < layer.outputs; ++o)
                if (!gru || o >= 2 * layer.outputs / 3)
                    rade_standin_set_bias(table.t, layer, o, 0.5f);
            const rade_layer_spec reader = table.layer(Reader(c.net));
            for (int i = 0; i < work; ++i) {
                const int bucket = i < s.at ? 0 : i < s.at + s.len ? 1 : 2;
                rade_standin_set_weight(table.t, reader, i, bucket, 1.0f);
            }
            rade_standin_set_weight(table.t, reader, s.at, 3, 1.0f);
            rade_standin_set_weight(table.t, reader, s.at + s.len - 1, 4, 1.0f);
            rade_standin_finish(table.t);
            table.refresh();
            TNet net(c.net, table.get());
            const auto out = net.step(std::vector<float>(std::size_t(net.in_width()), 0.f));
            EXPECT_EQ(out[0], 0.f);
            EXPECT_EQ(out[2], 0.f);
            EXPECT_GT(out[3], 0.1f);
            EXPECT_FLOAT_EQ(out[3], out[4]);
            EXPECT_NEAR(out[1], out[3] * float(s.len), 1e-3f * out[1]);
        }
    }
}

// The kernel of each convolution: a weight on the older frame answers an impulse
// one step later (kernel 2) or two (dilation 2, encoder convolutions 2 to 5); a
// weight on the current frame answers at once. The impulse enters through dense1.
TEST(RadeNetworks, ConvolutionsSeeTheFrameTheirDilationNames)
{
    struct tcase
    {
        rade_network net;
        int stage;  // 0-based
        int delay;
    };
    const tcase cases[] = {{rade_network::enc, 0, 1},    {rade_network::enc, 1, 2}, {rade_network::enc, 4, 2},
                           {rade_network::enc_v2, 2, 2}, {rade_network::dec, 0, 1}, {rade_network::dec, 3, 1},
                           {rade_network::dec_v2, 4, 1}};
    for (const tcase& c : cases) {
        for (bool older : {true, false}) {
            SCOPED_TRACE(P(c.net) + "conv" + std::to_string(c.stage + 1) + (older ? " older" : " current"));
            TTable table(rade_standin_zero(c.net));
            const auto d = rade_network_dims(c.net);
            const int conv_in = rade_gru_input_width(d, c.stage) + d.gru_units;
            const int conv_at = conv_in;
            rade_standin_set_weight(table.t, table.layer(P(c.net) + "dense1"), 0, 0, 1.0f);
            const rade_layer_spec conv = table.layer(P(c.net) + "conv" + std::to_string(c.stage + 1));
            rade_standin_set_weight(table.t, conv, older ? 0 : conv.inputs - conv_in, 0, 1.0f);
            rade_standin_set_weight(table.t, table.layer(Reader(c.net)), conv_at, 0, 1.0f);
            rade_standin_finish(table.t);
            table.refresh();
            TNet net(c.net, table.get());
            std::vector<float> in(std::size_t(net.in_width()), 0.f);
            for (int t = 0; t < 4; ++t) {
                in[0] = t == 0 ? 0.5f : 0.f;
                const float got = net.step(in)[0];
                // tanh(tanh(0.5)) through the 8-bit input steps of the convolution.
                const float want = t == (older ? c.delay : 0) ? std::tanh(std::nearbyint(127 * std::tanh(0.5f)) / 127) : 0.f;
                EXPECT_NEAR(got, want, 2e-3f) << "step " << t;
            }
        }
    }
}

// The float layers against arithmetic done here: the encoder's latents are the
// linear (bottleneck 1: tanh) zdense of the tanh dense1 of the input when every
// other layer is zero; the sync network is rectifier, rectifier, sigmoid.
TEST(RadeNetworks, DenseLayersMatchHandArithmetic)
{
    std::mt19937 rng(7);
    TTable table(rade_standin_zero(rade_network::enc));
    const auto dense1 = table.layer("enc_dense1");
    const auto zdense = table.layer("enc_zdense");
    std::vector<double> w1(84 * 64), b1(64), wz(64 * 80), bz(80);
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (int o = 0; o < 64; ++o) {
        b1[std::size_t(o)] = u(rng);
        rade_standin_set_bias(table.t, dense1, o, float(b1[std::size_t(o)]));
        for (int i = 0; i < 84; ++i) {
            const float w = u(rng);
            w1[std::size_t(o * 84 + i)] = w;
            rade_standin_set_weight(table.t, dense1, i, o, w);
        }
    }
    for (int o = 0; o < 80; ++o) {
        bz[std::size_t(o)] = u(rng);
        rade_standin_set_bias(table.t, zdense, o, float(bz[std::size_t(o)]));
        for (int i = 0; i < 64; ++i) {
            const float w = u(rng);
            wz[std::size_t(o * 64 + i)] = w;
            rade_standin_set_weight(table.t, zdense, i, o, w);
        }
    }
    rade_standin_finish(table.t);
    table.refresh();
    TNet net(rade_network::enc, table.get());
    const auto x = Random(rng, 84, 2.f);
    std::vector<double> h(64);
    for (int o = 0; o < 64; ++o) {
        double s = b1[std::size_t(o)];
        for (int i = 0; i < 84; ++i)
            s += w1[std::size_t(o * 84 + i)] * x[std::size_t(i)];
        h[std::size_t(o)] = std::tanh(s);
    }
    for (int bottleneck : {0, 1}) {
        net.clear();
        const auto z = net.step(x, bottleneck);
        for (int o = 0; o < 80; ++o) {
            double s = bz[std::size_t(o)];
            for (int i = 0; i < 64; ++i)
                s += wz[std::size_t(o * 64 + i)] * h[std::size_t(i)];
            EXPECT_NEAR(z[std::size_t(o)], bottleneck == 1 ? std::tanh(s) : s, 2e-3) << o;
        }
    }

    TTable st(rade_standin_zero(rade_network::sync));
    // dense1: unit 0 = z0 - z1, unit 1 = z1 - z0; dense2: unit 0 = u0 + 2 u1 - 0.5;
    // dense3: 3 v0 - 1.
    rade_standin_set_weight(st.t, st.layer("sync_dense1"), 0, 0, 1.f);
    rade_standin_set_weight(st.t, st.layer("sync_dense1"), 1, 0, -1.f);
    rade_standin_set_weight(st.t, st.layer("sync_dense1"), 0, 1, -1.f);
    rade_standin_set_weight(st.t, st.layer("sync_dense1"), 1, 1, 1.f);
    rade_standin_set_weight(st.t, st.layer("sync_dense2"), 0, 0, 1.f);
    rade_standin_set_weight(st.t, st.layer("sync_dense2"), 1, 0, 2.f);
    rade_standin_set_bias(st.t, st.layer("sync_dense2"), 0, -0.5f);
    rade_standin_set_weight(st.t, st.layer("sync_dense3"), 0, 0, 3.f);
    rade_standin_set_bias(st.t, st.layer("sync_dense3"), 0, -1.f);
    st.refresh();
    rade_sync_model sync;
    std::string why;
    ASSERT_EQ(rade_bind_sync(&sync, st.get(), &why), 0) << why;
    const std::pair<float, float> zs[] = {{0.9f, 0.2f}, {0.2f, 0.9f}, {0.3f, 0.3f}, {-1.f, 1.f}};
    for (auto [z0, z1] : zs) {
        std::vector<float> z(56, 0.f);
        z[0] = z0;
        z[1] = z1;
        const double u0 = std::max(0.f, z0 - z1), u1 = std::max(0.f, z1 - z0);
        const double v0 = std::max(0.0, u0 + 2 * u1 - 0.5);
        EXPECT_NEAR(rade_frame_sync(&sync, z.data(), kArch), 1 / (1 + std::exp(-(3 * v0 - 1))), 1e-3) << z0 << " " << z1;
    }
}

// With every layer doing something: a cleared state repeats its run bit for bit,
// and the state carries from one step to the next.
TEST(RadeNetworks, ClearedStatesRepeatAndStatesCarryOver)
{
    for (rade_network n : kCodecNets) {
        SCOPED_TRACE(P(n));
        TTable table(rade_standin_make(n, rade_standin_set::pseudo_random, 12345));
        TNet net(n, table.get());
        std::mt19937 rng(3);
        std::vector<std::vector<float>> ins;
        for (int t = 0; t < 6; ++t)
            ins.push_back(Random(rng, net.in_width(), 1.f));
        ins[3] = ins[2];
        std::vector<std::vector<float>> first;
        for (const auto& in : ins)
            first.push_back(net.step(in));
        EXPECT_NE(first[2], first[3]);
        net.clear();
        for (std::size_t t = 0; t < ins.size(); ++t) {
            const auto again = net.step(ins[t]);
            EXPECT_EQ(std::memcmp(again.data(), first[t].data(), again.size() * sizeof(float)), 0) << "step " << t;
        }
    }
}

// The built-in stand-in: the carried features come back through encoder and
// decoder, the others come back zero, and the auxiliary outputs 20, 41, 62, 83 are -1.
TEST(RadeNetworks, BuiltInTablesCarryFeaturesThroughEncoderAndDecoder)
{
    const std::pair<rade_network, rade_network> pairs[] = {{rade_network::enc, rade_network::dec},
                                                           {rade_network::enc_v2, rade_network::dec_v2}};
    for (auto [e, d] : pairs) {
        SCOPED_TRACE(P(e));
        TNet enc(e, e == rade_network::enc ? radeenc_arrays : radeencv2_arrays);
        TNet dec(d, d == rade_network::dec ? radedec_arrays : radedecv2_arrays);
        const int carried = rade_standin_carried_per_frame(e);
        std::mt19937 rng(11);
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        int n = 0;
        for (int t = 0; t < 50; ++t) {
            const auto x = Random(rng, RADE_FEATURE_WIDTH, 3.f);
            const auto y = dec.step(enc.step(x));
            for (int f = 0; f < 4; ++f) {
                EXPECT_EQ(y[std::size_t(21 * f + 20)], -1.f);
                for (int c = 0; c < 20; ++c) {
                    bool is_carried = false;
                    for (int k = 0; k < carried; ++k)
                        is_carried |= rade_standin_carried_feature(k) == c;
                    const float xi = x[std::size_t(21 * f + c)], yi = y[std::size_t(21 * f + c)];
                    if (!is_carried) {
                        EXPECT_EQ(yi, 0.f);
                        continue;
                    }
                    sx += xi, sy += yi, sxx += xi * xi, syy += yi * yi, sxy += xi * yi, ++n;
                }
            }
        }
        const double cov = sxy / n - sx / n * sy / n;
        const double r = cov / std::sqrt((sxx / n - sx / n * sx / n) * (syy / n - sy / n * sy / n));
        EXPECT_GE(r, 0.99);
    }
}

// Huge, random and zero inputs give finite outputs on both sets of tables.
TEST(RadeNetworks, OutputsStayFinite)
{
    for (rade_network n : kCodecNets) {
        for (auto set : {rade_standin_set::pass_through, rade_standin_set::pseudo_random}) {
            SCOPED_TRACE(P(n) + (set == rade_standin_set::pass_through ? " pass-through" : " random"));
            TTable table(rade_standin_make(n, set, 99));
            TNet net(n, table.get());
            std::mt19937 rng(5);
            std::vector<std::vector<float>> ins = {std::vector<float>(std::size_t(net.in_width()), 1e6f),
                                                   std::vector<float>(std::size_t(net.in_width()), -1e6f),
                                                   std::vector<float>(std::size_t(net.in_width()), 0.f)};
            for (int t = 0; t < 3; ++t)
                ins.push_back(Random(rng, net.in_width(), 1e6f));
            for (const auto& in : ins)
                for (float v : net.step(in))
                    ASSERT_TRUE(std::isfinite(v));
        }
    }
    TTable st(rade_standin_make(rade_network::sync, rade_standin_set::pseudo_random));
    rade_sync_model sync;
    ASSERT_EQ(init_radesync(&sync, st.get()), 0);
    std::vector<float> z(56, 1e6f);
    const float p = rade_frame_sync(&sync, z.data(), kArch);
    EXPECT_TRUE(p >= 0.f && p <= 1.f);
    ASSERT_EQ(init_radesync(&sync, radesync_arrays), 0);
    EXPECT_FLOAT_EQ(rade_frame_sync(&sync, z.data(), kArch), 0.5f);
}

// The decoders append the GLU of each GRU state, not the state: a GLU whose gate
// is shut (a large negative bias) leaves its slice at zero.
TEST(RadeNetworks, DecodersAppendTheGatedGruState)
{
    for (rade_network n : {rade_network::dec, rade_network::dec_v2}) {
        for (float gate : {0.f, -20.f}) {
            SCOPED_TRACE(P(n) + " gate bias " + std::to_string(gate));
            TTable table(rade_standin_zero(n));
            const auto gru = table.layer(P(n) + "gru2_input");
            const auto glu = table.layer(P(n) + "glu2");
            for (int o = 2 * gru.outputs / 3; o < gru.outputs; ++o)
                rade_standin_set_bias(table.t, gru, o, 0.5f);
            for (int o = 0; o < glu.outputs; ++o)
                rade_standin_set_bias(table.t, glu, o, gate);
            const auto d = rade_network_dims(n);
            const int at = rade_gru_input_width(d, 1);  // GRU2's slice starts where its input ends
            rade_standin_set_weight(table.t, table.layer(Reader(n)), at, 0, 1.0f);
            rade_standin_finish(table.t);
            table.refresh();
            TNet net(n, table.get());
            const float got = net.step(std::vector<float>(std::size_t(net.in_width()), 0.f))[0];
            // State 0.5 tanh(0.5) times the gate sigmoid(bias).
            const float want = 0.5f * std::tanh(0.5f) / (1.f + std::exp(-gate));
            EXPECT_NEAR(got, want, 2e-3f);
        }
    }
}
