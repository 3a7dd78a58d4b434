/*
 * Turns a network's choice into the exact list of weight arrays its table must hold. Five widths
 * per network feed the layer list, each layer then expands into its arrays by kind, and the last
 * function joins those in layer order. Nothing is stored between calls: each call builds fresh
 * vectors from constants. Push order is part of the result, so moving a push reorders the arrays
 * too.
 */
#include "rade_nnet_layout.h"

// The last width follows from the two before it: gru_units + 5 * (gru_units + conv_out). For enc
// that is 64 + 5 * 160 = 864, for dec 96 + 5 * 128 = 736. Change them together, since the zdense
// and output layers take it as their input width.
rade_net_dims rade_network_dims(rade_network net)
{
    switch (net) {
    case rade_network::enc: return {RADE_FEATURE_WIDTH, 80, 64, 96, 864};
    case rade_network::enc_v2: return {RADE_FEATURE_WIDTH, 56, 64, 96, 864};
    case rade_network::dec: return {80, RADE_FEATURE_WIDTH, 96, 32, 736};
    case rade_network::dec_v2: return {56, RADE_FEATURE_WIDTH, 128, 32, 928};
    case rade_network::sync: return {56, 1, 0, 0, 0};
    }
    // Reached only for a value outside the enumerators; every width is then 0.
    return {};
}

const char* rade_network_prefix(rade_network net)
{
    switch (net) {
    case rade_network::enc: return "enc_";
    case rade_network::dec: return "dec_";
    case rade_network::enc_v2: return "enc_v2_";
    case rade_network::dec_v2: return "dec_v2_";
    case rade_network::sync: return "sync_";
    }
    return "";
}

const char* rade_network_table_name(rade_network net)
{
    switch (net) {
    case rade_network::enc: return "radeenc_arrays";
    case rade_network::dec: return "radedec_arrays";
    case rade_network::enc_v2: return "radeencv2_arrays";
    case rade_network::dec_v2: return "radedecv2_arrays";
    case rade_network::sync: return "radesync_arrays";
    }
    return "";
}

bool rade_network_is_encoder(rade_network net)
{
    return net == rade_network::enc || net == rade_network::enc_v2;
}

// Stage 0 reads just the first dense layer's output, and each earlier stage has appended its GRU
// and convolution outputs. For enc, stage 1 reads 64 + 160 = 224 values.
int rade_gru_input_width(const rade_net_dims& d, int stage)
{
    return d.gru_units + stage * (d.gru_units + d.conv_out);
}

std::vector<rade_layer_spec> rade_network_layers(rade_network net, int io_width)
{
    const std::string p = rade_network_prefix(net);
    rade_net_dims d = rade_network_dims(net);
    // Only the outer side changes: dense1 for an encoder, output for a decoder. The sync network
    // ignores io_width, as its widths are written out below.
    if (io_width > 0 && net != rade_network::sync)
        (rade_network_is_encoder(net) ? d.inputs : d.outputs) = io_width;
    std::vector<rade_layer_spec> layers;
    if (net == rade_network::sync) {
        layers.push_back({p + "dense1", rade_layer_kind::float_dense, 56, 64});
        layers.push_back({p + "dense2", rade_layer_kind::float_dense, 64, 64});
        layers.push_back({p + "dense3", rade_layer_kind::float_dense, 64, 1});
        return layers;
    }
    const int u = d.gru_units;
    layers.push_back({p + "dense1", rade_layer_kind::float_dense, d.inputs, u});
    if (rade_network_is_encoder(net)) {
        layers.push_back({p + "zdense", rade_layer_kind::float_dense, d.work, d.outputs});
    } else {
        for (int k = 1; k <= RADE_NNET_STAGES; ++k)
            layers.push_back({p + "glu" + std::to_string(k), rade_layer_kind::int8_dense, u, u});
        layers.push_back({p + "output", rade_layer_kind::float_dense, d.work, d.outputs});
    }
    for (int k = 0; k < RADE_NNET_STAGES; ++k) {
        const std::string g = p + "gru" + std::to_string(k + 1);
        // A GRU has two gates and a candidate state, hence three blocks of u outputs. For enc,
        // gru1_input maps 64 values to 192.
        layers.push_back({g + "_input", rade_layer_kind::int8_sparse, rade_gru_input_width(d, k), 3 * u});
        layers.push_back({g + "_recurrent", rade_layer_kind::int8_dense, u, 3 * u});
    }
    // A kernel of two frames: the layer sees the previous (or, dilated, the one
    // before that) input frame and the current one.
    for (int k = 0; k < RADE_NNET_STAGES; ++k)
        layers.push_back({p + "conv" + std::to_string(k + 1), rade_layer_kind::int8_dense,
                          2 * (rade_gru_input_width(d, k) + u), d.conv_out});
    return layers;
}

// Both divisions drop remainders, so outputs must be a multiple of 8 and inputs of 4. For 64
// inputs and 192 outputs: 24 * (1 + 16) = 408 ints.
int rade_sparse_full_index_count(int inputs, int outputs)
{
    return (outputs / 8) * (1 + inputs / 4);
}

// Sizes are in bytes, so float weights count four per entry and 8-bit weights one: 84 x 64 float
// weights take 21504 bytes. The sparse kind has the int8_dense arrays plus the index array in
// second place.
std::vector<rade_array_spec> rade_layer_arrays(const rade_layer_spec& l)
{
    const int f = static_cast<int>(sizeof(float));
    const int out = l.outputs * f;
    switch (l.kind) {
    case rade_layer_kind::float_dense:
        return {{l.name + "_weights_float", RADE_WEIGHT_FLOAT, l.inputs * l.outputs * f},
                {l.name + "_bias", RADE_WEIGHT_FLOAT, out}};
    case rade_layer_kind::int8_dense:
        return {{l.name + "_weights_int8", RADE_WEIGHT_INT8, l.inputs * l.outputs},
                {l.name + "_subias", RADE_WEIGHT_FLOAT, out},
                {l.name + "_scale", RADE_WEIGHT_FLOAT, out},
                {l.name + "_bias", RADE_WEIGHT_FLOAT, out}};
    case rade_layer_kind::int8_sparse:
        return {{l.name + "_weights_int8", RADE_WEIGHT_INT8, l.inputs * l.outputs},
                {l.name + "_weights_idx", RADE_WEIGHT_INT,
                 rade_sparse_full_index_count(l.inputs, l.outputs) * static_cast<int>(sizeof(int))},
                {l.name + "_subias", RADE_WEIGHT_FLOAT, out},
                {l.name + "_scale", RADE_WEIGHT_FLOAT, out},
                {l.name + "_bias", RADE_WEIGHT_FLOAT, out}};
    }
    return {};
}

std::vector<rade_array_spec> rade_network_arrays(rade_network net, int io_width)
{
    std::vector<rade_array_spec> all;
    for (const auto& l : rade_network_layers(net, io_width))
        for (auto& a : rade_layer_arrays(l))
            all.push_back(std::move(a));
    return all;
}
