#pragma once

// The V2 receiver: finds symbol timing and frequency from the cyclic prefix,
// acquires after five clear calls unless the signal looks one carrier off,
// tracks timing (with the sample clock's rate), frequency and gain, takes one
// symbol per call, tells the end of an over by its impulse-like channel
// estimate, picks the frame boundary with the frame-sync network and decodes
// each frame into four feature frames and the data symbol.
//
// Kernels over the state record: no allocation, no threads. The status lines and
// "sync:" messages go to the error stream by verbosity.

#include "rade_bpf.h"
#include "rade_nnet.h"
#include "rade_tx_v2.h"
#include "rade_v2_ofdm.h"

#include <cstddef>
#include <cstdint>

inline constexpr int RADE_V2_RX_BUF_SIZE = 480;  // the window of three symbols
inline constexpr int RADE_V2_RX_HIST = 2884;     // for rho and the mistune estimate
inline constexpr int RADE_V2_RX_NCORR = 160;     // candidate timing offsets
inline constexpr int RADE_V2_NIN = 160;
inline constexpr int RADE_V2_NIN_MAX = 200;

enum : std::int32_t { RADE_V2_IDLE = 0, RADE_V2_SYNC = 1 };

// rade_rx_v2_process's result bits.
inline constexpr int RADE_V2_RX_FEATURES = 1;
inline constexpr int RADE_V2_RX_EOO = 2;

struct rade_rx_v2_state
{
    rade_v2_ofdm ofdm;
    rade_dec_model dec_model;
    rade_sync_model sync_model;
    rade_dec_v2_state dec_state;
    std::int32_t bpf_en;
    rade_bpf bpf;
    RADE_COMP buf[RADE_V2_RX_BUF_SIZE];
    RADE_COMP hist[RADE_V2_RX_HIST];
    RADE_COMP Rs[RADE_V2_RX_NCORR];  // smoothed prefix correlation per offset
    std::int32_t state;
    std::int32_t nin;

    std::int32_t agc_en;
    float agc_target;
    float agc_power;
    float agc_gain;
    std::int32_t timing_adj_en;
    std::int32_t clock_track_en;
    std::int32_t wrong_carrier_en;
    std::int32_t mistune_en;
    float snr_slope;
    float snr_offset;
    float snr_bw_db;  // 10 log10(3000 / 975)
    float f_mean_hz;
    std::int32_t lost_limit;

    std::int32_t n_acq;
    std::int32_t n_veto;
    std::int32_t n_wk_drop;
    std::int32_t n_decoded;
    std::int32_t n_nonfinite;

    float timing;      // tracked position of the symbols in the correlation's offsets
    float clock_rate;  // samples per call
    float freq_offset;
    float snr_db;
    float eoo_metric;
    float rho;
    float rho_smooth;
    float mistune_value;
    std::int32_t mistune;
    float data_symbol;

    // This call's observations.
    float delta_hat;
    float Ry_max;
    float Ry_min;
    float f_peak;
    std::int32_t sig;
    std::int32_t clear;
    std::int32_t low_rho;
    std::int32_t decoded;

    std::int32_t clear_count;   // consecutive clear calls while idle
    std::int32_t nosig_count;   // consecutive calls in sync without a clear signal
    std::int32_t incons_count;  // consecutive inconsistent calls in sync
    std::int32_t mistune_window;
    std::int32_t mistune_count;
    double mistune_hi;
    double mistune_lo;

    double osc_phase;  // the frequency correction at the window's newest sample, radians
    RADE_COMP vals[2][RADE_V2_NC];  // carrier values of the last two taken symbols, older first
    std::int32_t sym_count;
    std::int32_t parity;
    float score[2];

    std::int32_t frame_counter;
    std::int32_t verbose;
    std::int32_t arch;
};

// 0, or -1 when the decoder or frame-sync weights do not bind. The models, when
// given, are copied instead of binding the built-in tables.
int rade_rx_v2_init(rade_rx_v2_state* rx, int bpf_en, const rade_dec_model* dec = nullptr,
                    const rade_sync_model* sync = nullptr);
// Exactly rade_rx_v2_nin(rx) samples in; 144 feature floats out when bit 0 of the
// result is set; bit 1: an end-of-over frame ended sync.
int rade_rx_v2_process(rade_rx_v2_state* rx, float* features_out, const RADE_COMP* rx_in);

int rade_rx_v2_nin(const rade_rx_v2_state* rx);
int rade_rx_v2_nin_max(const rade_rx_v2_state* rx);
int rade_rx_v2_n_features_out(const rade_rx_v2_state* rx);
int rade_rx_v2_mistune(const rade_rx_v2_state* rx);
float rade_rx_v2_get_data_symbol(const rade_rx_v2_state* rx);
float rade_rx_v2_clock_offset_ppm(const rade_rx_v2_state* rx);
void rade_rx_v2_set_agc(rade_rx_v2_state* rx, int on);
// 0: silent; 2: a status line per call; 3: the long one. "sync:" messages with any
// non-zero verbosity.
void rade_rx_v2_set_verbose(rade_rx_v2_state* rx, int verbose);

// The status line of the call just processed, C-locale numbers; returns its length.
int rade_rx_v2_format_status(const rade_rx_v2_state* rx, char* out, std::size_t size);
