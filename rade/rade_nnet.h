#pragma once

// The radio autoencoder's networks on opus's layer primitives. The encoder maps
// 84 feature values (four 10 ms frames of 20 features and one auxiliary value
// each) to 80 latents (V2: 56); the decoder maps latents back to 84 values; V2's
// frame-sync network maps 56 latents to a probability.
//
// A weight record holds layer descriptors that point into a weight table (no
// copies); binding checks every array by name, type and size. The steps are pure
// kernels over (state, weights, input) and allocate nothing.

#include "rade_nnet_layout.h"
#include "rade_opus.h"

#include <cstdint>
#include <string>

inline constexpr int RADE_ENC_GRU = 64;
inline constexpr int RADE_DEC_GRU = 96;
inline constexpr int RADE_DEC_V2_GRU = 128;
inline constexpr int RADE_LATENTS = 80;
inline constexpr int RADE_LATENTS_V2 = 56;

struct rade_nnet_stage
{
    LinearLayer gru_input;
    LinearLayer gru_recurrent;
    LinearLayer glu;  // decoders only
    LinearLayer conv;
};

struct rade_enc_model
{
    LinearLayer dense1;
    LinearLayer zdense;
    rade_nnet_stage stage[RADE_NNET_STAGES];
};

struct rade_dec_model
{
    LinearLayer dense1;
    LinearLayer output;
    rade_nnet_stage stage[RADE_NNET_STAGES];
};

struct rade_sync_model
{
    LinearLayer dense1;
    LinearLayer dense2;
    LinearLayer dense3;
};

// Network states. in_use is 0 after clearing; the first step zeroes the
// convolution memories and sets it.
struct rade_enc_state
{
    std::int32_t in_use;
    float gru_state[RADE_NNET_STAGES][RADE_ENC_GRU];
    float conv1_mem[128];
    float conv2_mem[576];
    float conv3_mem[896];
    float conv4_mem[1216];
    float conv5_mem[1536];
};

struct rade_dec_state
{
    std::int32_t in_use;
    float gru_state[RADE_NNET_STAGES][RADE_DEC_GRU];
    float conv1_mem[192];
    float conv2_mem[320];
    float conv3_mem[448];
    float conv4_mem[576];
    float conv5_mem[704];
};

struct rade_dec_v2_state
{
    std::int32_t in_use;
    float gru_state[RADE_NNET_STAGES][RADE_DEC_V2_GRU];
    float conv1_mem[256];
    float conv2_mem[416];
    float conv3_mem[576];
    float conv4_mem[736];
    float conv5_mem[896];
};

// Binding: 0, or non-zero when an array is missing, has the wrong type or the
// wrong size (why, when given, says which array and how).
int init_radeenc(rade_enc_model* model, const WeightArray* arrays, int input_dim);
int init_radedec(rade_dec_model* model, const WeightArray* arrays, int output_dim);
int init_radeencv2(rade_enc_model* model, const WeightArray* arrays);
int init_radedecv2(rade_dec_model* model, const WeightArray* arrays);
int init_radesync(rade_sync_model* model, const WeightArray* arrays);
int rade_bind_encoder(rade_enc_model* model, const WeightArray* arrays, rade_network net, int input_dim,
                      std::string* why);
int rade_bind_decoder(rade_dec_model* model, const WeightArray* arrays, rade_network net, int output_dim,
                      std::string* why);
int rade_bind_sync(rade_sync_model* model, const WeightArray* arrays, std::string* why);

void rade_init_encoder(rade_enc_state* st);
void rade_init_decoder(rade_dec_state* st);
void rade_init_encoder_v2(rade_enc_state* st);
void rade_init_decoder_v2(rade_dec_v2_state* st);

// One 40 ms step. bottleneck 1 puts a tanh on the latents (linear otherwise).
void rade_core_encoder(rade_enc_state* st, const rade_enc_model* model, float* z, const float* features, int arch,
                       int bottleneck);
void rade_core_encoder_v2(rade_enc_state* st, const rade_enc_model* model, float* z, const float* features,
                          int arch);
void rade_core_decoder(rade_dec_state* st, const rade_dec_model* model, float* features, const float* z, int arch);
void rade_core_decoder_v2(rade_dec_v2_state* st, const rade_dec_model* model, float* features, const float* z,
                          int arch);
float rade_frame_sync(const rade_sync_model* model, const float* z, int arch);
