/*
 * Generates weight tables from the network layout and prints them as C++ source. A table starts
 * with zero weights, usable scales and full block indexes, then takes either pass-through paths or
 * seeded small values, and last has its subias derived from the finished weights. Arrays are kept
 * as raw bytes and found by layer name plus suffix, so the layout's names tie the steps together.
 * The printer turns those bytes back into typed literals, and the checksum runs over the printed
 * text.
 */
#include "rade_standin.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

constexpr float kInt8Scale = 1.0f / (127.0f * 127.0f);  // 8-bit step 1 = real weight 1/127

// The index counts elements, not bytes. Copying through memcpy avoids reading a float through a
// byte buffer's pointer, and the caller must keep the index in range.
float get_float(const rade_standin_array& a, int i)
{
    float v;
    std::memcpy(&v, a.bytes.data() + std::size_t(i) * sizeof v, sizeof v);
    return v;
}

void put_float(rade_standin_array& a, int i, float v)
{
    std::memcpy(a.bytes.data() + std::size_t(i) * sizeof v, &v, sizeof v);
}

void put_int(rade_standin_array& a, int i, int v)
{
    std::memcpy(a.bytes.data() + std::size_t(i) * sizeof v, &v, sizeof v);
}

// opus's 8-bit layout: blocks of 8 outputs x 4 inputs, output blocks outer,
// input blocks inner, each block output by output.
std::size_t int8_index(int inputs, int in, int out)
{
    // With 16 inputs, input 5 and output 10 fall in block 1 * 4 + 1 = 5, so the index is 5 * 32 +
    // 2 * 4 + 1 = 169. The blocks tile the array only when outputs are a multiple of 8 and inputs
    // a multiple of 4.
    const int block = (out / 8) * (inputs / 4) + in / 4;
    return std::size_t(block) * 32 + std::size_t(out % 8) * 4 + std::size_t(in % 4);
}

const rade_layer_spec* layer_named(const std::vector<rade_layer_spec>& layers, const std::string& name)
{
    for (const auto& l : layers)
        if (l.name == name)
            return &l;
    throw std::logic_error("no layer " + name);
}

// A generator whose whole sequence follows from the seed, with the state wrapping at 32 bits. The
// uniform value drops the low 8 bits, the least random ones in such a generator, and the 24 left
// fit a float exactly.
struct tlcg
{
    std::uint32_t s;
    std::uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s;
    }
    // Uniform in [-1, 1).
    float uniform() { return float(next() >> 8) / float(1u << 23) - 1.0f; }
};

}  // namespace

// The pointer refers into the vector, so adding arrays can invalidate it. A missing name gives
// null, which the setters below dereference unchecked: pass layers of this table's own network.
rade_standin_array* rade_standin_table::find(const std::string& name)
{
    for (auto& a : arrays)
        if (a.name == name)
            return &a;
    return nullptr;
}

rade_standin_table rade_standin_zero(rade_network net)
{
    rade_standin_table t{net, {}};
    for (const auto& layer : rade_network_layers(net)) {
        for (const auto& spec : rade_layer_arrays(layer)) {
            rade_standin_array a{spec.name, spec.type, std::vector<unsigned char>(std::size_t(spec.size), 0)};
            // Relies on every array name starting with its layer's name.
            const std::string suffix = spec.name.substr(layer.name.size());
            if (suffix == "_scale")
                for (int i = 0; i < layer.outputs; ++i)
                    put_float(a, i, kInt8Scale);
            // For each group of 8 outputs the index lists the block count and then each block's
            // first input. A layer with 8 inputs and 16 outputs gets 2, 0, 4, 2, 0, 4.
            if (suffix == "_weights_idx") {
                int at = 0;
                for (int rows = 0; rows < layer.outputs; rows += 8) {
                    put_int(a, at++, layer.inputs / 4);
                    for (int c = 0; c < layer.inputs; c += 4)
                        put_int(a, at++, c);
                }
            }
            t.arrays.push_back(std::move(a));
        }
    }
    return t;
}

void rade_standin_set_weight(rade_standin_table& t, const rade_layer_spec& layer, int in, int out, float value)
{
    // Float layers leave here, before the scale lookup that belongs to the 8-bit path.
    if (layer.kind == rade_layer_kind::float_dense) {
        // Column-major: input by input.
        put_float(*t.find(layer.name + "_weights_float"), in * layer.outputs + out, value);
        return;
    }
    const float scale = get_float(*t.find(layer.name + "_scale"), out);
    // One 8-bit step is worth 127 * scale, here 1/127. A value of 0.25 becomes 31.75, is stored as
    // 32 and so acts as about 0.252. Steps are limited to 127 either way, so with this scale
    // weights beyond 1 are cut to 1.
    const float q = std::nearbyint(value / (127.0f * scale));
    const auto w = static_cast<signed char>(std::fmax(-127.0f, std::fmin(127.0f, q)));
    t.find(layer.name + "_weights_int8")->bytes[int8_index(layer.inputs, in, out)] = static_cast<unsigned char>(w);
}

void rade_standin_set_bias(rade_standin_table& t, const rade_layer_spec& layer, int out, float value)
{
    put_float(*t.find(layer.name + "_bias"), out, value);
}

// Run this after the last change to a weight, scale or bias. It recomputes from scratch, so
// running it again does no harm.
void rade_standin_finish(rade_standin_table& t)
{
    for (const auto& layer : rade_network_layers(t.net)) {
        if (layer.kind == rade_layer_kind::float_dense)
            continue;
        const auto& w = t.find(layer.name + "_weights_int8")->bytes;
        const auto& scale = *t.find(layer.name + "_scale");
        const auto& bias = *t.find(layer.name + "_bias");
        auto& subias = *t.find(layer.name + "_subias");
        for (int o = 0; o < layer.outputs; ++o) {
            long sum = 0;
            for (int i = 0; i < layer.inputs; ++i)
                sum += static_cast<signed char>(w[int8_index(layer.inputs, i, o)]);
            // The unsigned kernels offset each input by 127, which adds 127 * scale * sum to the
            // output; this takes it off in advance. With bias 0 and weights summing to 32 steps,
            // the subias is -32/127, about -0.252.
            put_float(subias, o, get_float(bias, o) - 127.0f * get_float(scale, o) * float(sum));
        }
    }
}

int rade_standin_carried_feature(int c)
{
    // Values 14 and 15 become features 18 and 19; features 14 to 17 are left out.
    return c < 14 ? c : 18 + (c - 14);
}

int rade_standin_carried_per_frame(rade_network net)
{
    return (net == rade_network::enc_v2 || net == rade_network::dec_v2) ? 14 : 16;
}

namespace {

void fill_pass_through(rade_standin_table& t)
{
    const auto layers = rade_network_layers(t.net);
    const std::string p = rade_network_prefix(t.net);
    const int carried = rade_standin_carried_per_frame(t.net);
    constexpr int frame = RADE_NB_FEATURES + 1;
    if (rade_network_is_encoder(t.net)) {
        const auto& dense1 = *layer_named(layers, p + "dense1");
        const auto& zdense = *layer_named(layers, p + "zdense");
        for (int f = 0; f < 4; ++f)
            for (int c = 0; c < carried; ++c) {
                // Carried values are packed tightly while the network's input keeps whole frames
                // of 21. With 16 carried, frame 2, value 3 is k = 35 and comes from input 2 * 21 +
                // 3 = 45.
                const int k = f * carried + c;
                rade_standin_set_weight(t, dense1, f * frame + rade_standin_carried_feature(c), k,
                                        RADE_STANDIN_ENC_IN_GAIN);
                rade_standin_set_weight(t, zdense, k, k, RADE_STANDIN_LATENT_GAIN);
            }
    } else if (t.net != rade_network::sync) {
        const auto& dense1 = *layer_named(layers, p + "dense1");
        const auto& output = *layer_named(layers, p + "output");
        // Undoes the three gains along the path: 1 / (0.05 * 4 * 0.25) = 20.
        const float back = 1.0f / (RADE_STANDIN_ENC_IN_GAIN * RADE_STANDIN_LATENT_GAIN * RADE_STANDIN_DEC_IN_GAIN);
        for (int f = 0; f < 4; ++f) {
            for (int c = 0; c < carried; ++c) {
                const int k = f * carried + c;
                rade_standin_set_weight(t, dense1, k, k, RADE_STANDIN_DEC_IN_GAIN);
                rade_standin_set_weight(t, output, k, f * frame + rade_standin_carried_feature(c), back);
            }
            // The auxiliary value the receiver checks for its unique word.
            rade_standin_set_bias(t, output, f * frame + RADE_NB_FEATURES, -1.0f);
        }
    }
    // The sync network stays zero: its probability is a constant 0.5.
}

// The order of draws is part of the result: each output takes its bias first, then one draw per
// input. Reordering these loops changes the tables for a given seed.
void fill_pseudo_random(rade_standin_table& t, std::uint32_t seed)
{
    tlcg rng{seed};
    for (const auto& layer : rade_network_layers(t.net)) {
        for (int o = 0; o < layer.outputs; ++o) {
            rade_standin_set_bias(t, layer, o, 0.1f * rng.uniform());
            // The 8-bit weights are drawn as whole steps from -8 to 8 over 127, so storing them
            // loses nothing at the default scale.
            for (int i = 0; i < layer.inputs; ++i)
                rade_standin_set_weight(t, layer, i, o, layer.kind == rade_layer_kind::float_dense
                                                            ? 0.05f * rng.uniform()
                                                            : std::nearbyint(8.0f * rng.uniform()) / 127.0f);
        }
    }
}

void append_number(std::string& out, float v)
{
    if (v == 0.0f) {
        out += '0';
        return;
    }
    char buf[32];
    // Without a precision, to_chars writes the shortest text that reads back as the same float,
    // and it ignores the locale, so the source does not vary with the host's settings.
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
    // A literal such as 1f is not valid C++, so a whole number gets a decimal point: 1 becomes
    // 1.0f, while 0.05 just gains the f.
    if (std::string_view(buf, std::size_t(r.ptr - buf)).find_first_of(".e") == std::string_view::npos)
        out += ".0";
    out += 'f';
}

bool all_zero(const rade_standin_array& a)
{
    for (unsigned char b : a.bytes)
        if (b != 0)
            return false;
    return true;
}

}  // namespace

// The seed matters only for the pseudo-random set.
rade_standin_table rade_standin_make(rade_network net, rade_standin_set set, std::uint32_t seed)
{
    rade_standin_table t = rade_standin_zero(net);
    if (set == rade_standin_set::pass_through)
        fill_pass_through(t);
    else
        fill_pseudo_random(t, seed);
    rade_standin_finish(t);
    return t;
}

// Array names become C++ identifiers in one namespace, so they must differ across all the tables
// passed in.
std::string rade_standin_source(const std::vector<rade_standin_table>& tables)
{
    std::string s;
    s += "// Written by qh_rade_standin_gen; not to be edited.\n";
    s += "// RADE runs on generated stand-in tables: speech passes at reduced quality and does not "
         "interoperate with other RADE stations.\n";
    s += "#include \"rade_weights.h\"\n\nnamespace {\n";
    for (const auto& t : tables) {
        for (const auto& a : t.arrays) {
            const char* ctype = a.type == RADE_WEIGHT_FLOAT ? "float" : a.type == RADE_WEIGHT_INT ? "int" : "opus_int8";
            const std::size_t elem = a.type == RADE_WEIGHT_INT8 ? 1 : 4;
            const std::size_t n = a.bytes.size() / elem;
            s += "alignas(64) const " + std::string(ctype) + " " + a.name + "[" + std::to_string(n) + "] = {";
            // An all-zero array keeps its stated size but has empty braces, which C++ fills with
            // zeros. This keeps the source short.
            if (!all_zero(a)) {
                for (std::size_t i = 0; i < n; ++i) {
                    if (i % 16 == 0)
                        s += "\n    ";
                    if (a.type == RADE_WEIGHT_FLOAT) {
                        float v;
                        std::memcpy(&v, a.bytes.data() + i * 4, 4);
                        append_number(s, v);
                    } else if (a.type == RADE_WEIGHT_INT) {
                        int v;
                        std::memcpy(&v, a.bytes.data() + i * 4, 4);
                        s += std::to_string(v);
                    } else {
                        s += std::to_string(int(static_cast<signed char>(a.bytes[i])));
                    }
                    s += ',';
                }
                s += '\n';
            }
            s += "};\n";
        }
    }
    s += "}  // namespace\n\n";
    for (const auto& t : tables) {
        s += "extern \"C\" const WeightArray " + std::string(rade_network_table_name(t.net)) + "[] = {\n";
        // The size entry is in bytes, unlike the element count in the array's declaration above.
        for (const auto& a : t.arrays)
            s += "    {\"" + a.name + "\", " + std::to_string(a.type) + ", " + std::to_string(a.bytes.size()) + ", " +
                 a.name + "},\n";
        s += "    {nullptr, 0, 0, nullptr},\n};\n";
    }
    return s;
}

// FNV-1a mixes each byte in before multiplying, and relies on the product wrapping at 64 bits.
// Reading bytes as unsigned keeps the sum the same whether char is signed or not.
std::uint64_t rade_fnv1a64(const std::string& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
