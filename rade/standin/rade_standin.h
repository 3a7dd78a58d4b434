#pragma once

// Stand-in weight tables for the RADE networks. We have no trained weights, so the
// build generates tables of the exact names, types and sizes:
// - pass_through (built into the library): dense paths carry 16 of each frame's 20
//   features (0-13, 18, 19; V2: 14 of them, 0-13) from the encoder's input to the
//   latents and from the latents back to the decoder's output with a fixed gain;
//   GRU, GLU and convolution layers are zero; the decoder's auxiliary outputs are
//   driven to -1 by their bias.
// - pseudo_random (tests and benchmarks only): every layer filled with small values
//   from a seeded 32-bit LCG, so every layer and state does something.
// Plain C++ on the layout alone: the generator is a host program.

#include "rade_nnet_layout.h"

#include <cstdint>
#include <string>
#include <vector>

enum class rade_standin_set { pass_through, pseudo_random };

struct rade_standin_array
{
    std::string name;
    int type;
    std::vector<unsigned char> bytes;
};

struct rade_standin_table
{
    rade_network net;
    std::vector<rade_standin_array> arrays;

    rade_standin_array* find(const std::string& name);
};

// Zero weights, unit-ish scales, every sparse block present.
rade_standin_table rade_standin_zero(rade_network net);
rade_standin_table rade_standin_make(rade_network net, rade_standin_set set, std::uint32_t seed = 1);

// The real weight from input in to output out of a layer (8-bit layers: the
// nearest 8-bit step of the layer's scale), and its bias.
void rade_standin_set_weight(rade_standin_table& t, const rade_layer_spec& layer, int in, int out, float value);
void rade_standin_set_bias(rade_standin_table& t, const rade_layer_spec& layer, int out, float value);
// Recomputes the subias of every 8-bit layer from its weights, scale and bias
// (opus's unsigned-input kernels add it instead of the bias).
void rade_standin_finish(rade_standin_table& t);

// Feature index of carried value c (0..15) of a frame; V2 carries the first 14.
int rade_standin_carried_feature(int c);
int rade_standin_carried_per_frame(rade_network net);
// Gain of the pass-through from an encoder input to a decoder output.
inline constexpr float RADE_STANDIN_ENC_IN_GAIN = 0.05f;
inline constexpr float RADE_STANDIN_LATENT_GAIN = 4.0f;
inline constexpr float RADE_STANDIN_DEC_IN_GAIN = 0.25f;

// C++ source defining the five tables (one per network, names as rade_weights.h
// declares them), deterministic byte for byte.
std::string rade_standin_source(const std::vector<rade_standin_table>& tables);
std::uint64_t rade_fnv1a64(const std::string& bytes);
