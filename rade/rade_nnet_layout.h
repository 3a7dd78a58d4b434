#pragma once

// The shapes of the RADE networks' weight tables: which layers each network has,
// in the order of its weight record, and the arrays each layer names. The
// binding, the stand-in table generator and the tests read this one list.
// Plain C++ without opus, so the generator (a host program) builds on it alone.

#include <string>
#include <vector>

enum class rade_network { enc, dec, enc_v2, dec_v2, sync };

enum class rade_layer_kind { float_dense, int8_dense, int8_sparse };

// Array types of a weight table entry.
inline constexpr int RADE_WEIGHT_FLOAT = 0;
inline constexpr int RADE_WEIGHT_INT = 1;
inline constexpr int RADE_WEIGHT_INT8 = 3;

struct rade_layer_spec
{
    std::string name;  // prefix + layer, e.g. "enc_gru1_input"
    rade_layer_kind kind;
    int inputs;
    int outputs;
};

struct rade_array_spec
{
    std::string name;  // layer name + suffix
    int type;
    int size;  // bytes
};

// Widths of a network's stages: the encoders and decoders grow their work vector
// by one GRU stage and one convolution stage five times over.
struct rade_net_dims
{
    int inputs;      // encoder: 84 feature values; decoder: latents
    int outputs;     // encoder: latents; decoder: 84 feature values
    int gru_units;   // 64 / 96 / 128
    int conv_out;    // 96 (encoder) / 32 (decoder)
    int work;        // length of the work vector after the last stage
};

inline constexpr int RADE_NNET_STAGES = 5;
inline constexpr int RADE_FEATURE_WIDTH = 84;  // four frames of 20 features and one auxiliary value
inline constexpr int RADE_NB_FEATURES = 20;

rade_net_dims rade_network_dims(rade_network net);
const char* rade_network_prefix(rade_network net);
const char* rade_network_table_name(rade_network net);  // "radeenc_arrays", …
bool rade_network_is_encoder(rade_network net);

// Length of the work vector that GRU stage k (0-based) reads; its convolution reads
// that plus the GRU units.
int rade_gru_input_width(const rade_net_dims& d, int stage);

// io_width above 0 replaces the encoder's input or the decoder's output width (84).
std::vector<rade_layer_spec> rade_network_layers(rade_network net, int io_width = 0);
// The arrays a layer names in a table, in table order (the optional float weights
// of 8-bit layers are not part of a table). A sparse layer's index array is sized
// for opus's block format with every 8 x 4 block present.
std::vector<rade_array_spec> rade_layer_arrays(const rade_layer_spec& layer);
std::vector<rade_array_spec> rade_network_arrays(rade_network net, int io_width = 0);

// Ints in a sparse layer's index array with every block present: per 8 outputs, a
// block count and one position per 4 inputs.
int rade_sparse_full_index_count(int inputs, int outputs);
