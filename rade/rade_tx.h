#pragma once

// The V1 transmitter: twelve 10 ms feature frames (432 floats, 36 per frame)
// through the encoder network into 240 latents and one 960-sample modem frame at
// 8 kHz; and the end-of-over frame that carries the 180-float payload.
//
// Kernels over the state record: no allocation, no threads, no I/O.

#include "rade_bpf.h"
#include "rade_nnet.h"
#include "rade_ofdm.h"
#include "rade_speech.h"

#include <cstdint>

inline constexpr int RADE_FRAMES_PER_MODEM_FRAME = 12;
inline constexpr int RADE_FRAMES_PER_STEP = 4;  // feature frames per encoder/decoder step
inline constexpr int RADE_FEATURES_IN_OUT = RADE_FRAMES_PER_MODEM_FRAME * RADE_TOTAL_FEATURES;  // 432

// Field order follows the modem's own state layout.
struct rade_tx_state
{
    rade_ofdm ofdm;
    rade_bpf bpf;
    std::int32_t bpf_en;
    rade_enc_model enc_model;
    rade_enc_state enc_state;
    std::int32_t bottleneck;
    std::int32_t auxdata;
    std::int32_t num_features;  // per frame into the encoder: 21 with auxdata, 20 without
    float eoo_bits[RADE_NEOO_BITS];
    std::int32_t n_eoo_bits;
    std::int32_t arch;  // opus's kernel selector for this machine
};

// 0, or -1 when the encoder weights do not bind. weights, when given, is copied
// instead of binding the built-in table.
int rade_tx_init(rade_tx_state* tx, const rade_enc_model* weights, int bottleneck, int auxdata, int bpf_en);
// 432 feature floats in, 960 samples out; returns the samples written.
int rade_tx_process(rade_tx_state* tx, RADE_COMP* tx_out, const float* features_in);
// The end-of-over frame with the stored payload; returns the samples written (1152).
int rade_tx_state_eoo(rade_tx_state* tx, RADE_COMP* tx_eoo_out);
void rade_tx_state_set_eoo_bits(rade_tx_state* tx, const float* eoo_bits);
// Clears the encoder state and, when enabled, the band-pass filter.
void rade_tx_reset(rade_tx_state* tx);

int rade_tx_n_features_in(const rade_tx_state* tx);
int rade_tx_n_samples_out(const rade_tx_state* tx);
int rade_tx_n_eoo_out(const rade_tx_state* tx);
int rade_tx_n_eoo_bits(const rade_tx_state* tx);
