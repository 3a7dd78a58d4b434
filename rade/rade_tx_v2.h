#pragma once

// The V2 transmitter: four 10 ms feature frames (144 floats, 36 per frame) with
// the data symbol in each frame's auxiliary slot through the V2 encoder into 56
// latents and one 320-sample modem frame; and the 960-sample end-of-over frame.
// The output is not magnitude-limited; the band-pass filter (2400 Hz at 1500 Hz)
// is optional.

#include "rade_bpf.h"
#include "rade_nnet.h"
#include "rade_v2_ofdm.h"

#include <cstdint>

inline constexpr int RADE_V2_FRAMES = 4;
inline constexpr int RADE_V2_FEATURES_IN_OUT = RADE_V2_FRAMES * 36;  // 144

struct rade_tx_v2_state
{
    rade_v2_ofdm ofdm;
    rade_enc_model enc_model;
    rade_enc_state enc_state;
    float data_symbol;  // sent in every frame's auxiliary slot
    std::int32_t bpf_en;
    rade_bpf bpf;
    std::int32_t arch;
};

// 0, or -1 when the encoder weights do not bind. weights, when given, is copied
// instead of binding the built-in table.
int rade_tx_v2_init(rade_tx_v2_state* tx, int bpf_en, const rade_enc_model* weights = nullptr);
// 144 feature floats in, 320 samples out; returns 320.
int rade_tx_v2_process(rade_tx_v2_state* tx, RADE_COMP* tx_out, const float* features_in);
// The EOO frame (filtered when the filter is on); returns 960.
int rade_tx_v2_eoo(rade_tx_v2_state* tx, RADE_COMP* tx_eoo_out);
void rade_tx_v2_set_data_symbol(rade_tx_v2_state* tx, float value);
