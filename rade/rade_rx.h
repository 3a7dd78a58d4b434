#pragma once

// The V1 receiver: takes modem samples in the sizes it asks for (rade_rx_nin),
// finds the signal by its pilots, confirms it over four frames, tracks timing
// and frequency frame by frame, demodulates and decodes each frame into twelve
// feature frames, and recognises the end-of-over frame.
//
// Kernels over the state record: no allocation, no threads. The status line is
// the one output (the error stream, by verbosity).

#include "rade_acq.h"
#include "rade_bpf.h"
#include "rade_nnet.h"
#include "rade_ofdm.h"
#include "rade_tx.h"

#include <cstddef>
#include <cstdint>

inline constexpr int RADE_RX_NIN_MAX = RADE_NMF + RADE_M;  // 1120
inline constexpr int RADE_RX_BUF = RADE_NMF + RADE_NEOO;   // 2112

enum : std::int32_t { RADE_RX_SEARCH = 0, RADE_RX_CANDIDATE = 1, RADE_RX_SYNC = 2 };

// rade_rx_process's result bits.
inline constexpr int RADE_RX_FEATURES = 1;
inline constexpr int RADE_RX_EOO = 2;

// Field order follows the modem's state layout.
struct rade_rx_state
{
    rade_ofdm ofdm;
    rade_bpf bpf;
    rade_acq acq;
    std::int32_t bpf_en;
    rade_dec_model dec_model;
    rade_dec_state dec_state;
    std::int32_t bottleneck;
    std::int32_t auxdata;
    std::int32_t num_features;
    std::int32_t amp_norm;
    std::int32_t time_offset;
    std::int32_t state;
    std::int32_t valid_count;
    std::int32_t synced_count;
    std::int32_t uw_errors;
    std::int32_t sync_hold;
    std::int32_t uw_period;
    std::int32_t tmax;
    std::int32_t tmax_candidate;
    float fmax;
    RADE_COMP phase;
    std::int32_t nin;
    RADE_COMP rx_buf[RADE_RX_BUF];
    float snrdB_3k_est;
    std::int32_t frame_counter;
    std::int32_t verbose;
    float disable_unsync_s;
    std::int32_t arch;  // opus's kernel selector for this machine
};

// 0, or -1 when the decoder weights do not bind. weights, when given, is copied
// instead of binding the built-in table.
int rade_rx_init(rade_rx_state* rx, const rade_dec_model* weights, int bottleneck, int auxdata, int bpf_en);
void rade_rx_reset(rade_rx_state* rx);

// Exactly rade_rx_nin(rx) samples in. Writes 432 feature floats when bit 0 of the
// result is set, the 180 EOO payload floats (eoo_out, which may be NULL only while
// no EOO frame can be recognised) when bit 1 is.
int rade_rx_process(rade_rx_state* rx, float* features_out, float* eoo_out, const RADE_COMP* rx_in);

int rade_rx_nin(const rade_rx_state* rx);
int rade_rx_nin_max(const rade_rx_state* rx);
int rade_rx_n_features_out(const rade_rx_state* rx);
int rade_rx_n_eoo_bits(const rade_rx_state* rx);
int rade_rx_sync(const rade_rx_state* rx);
float rade_rx_snrdB_3k_est(const rade_rx_state* rx);
float rade_rx_freq_offset(const rade_rx_state* rx);
// After this many seconds in sync the receiver no longer leaves sync; 0: off.
void rade_rx_set_disable_unsync(rade_rx_state* rx, float seconds);
// 2: a status line every frame; 1: only while searching; 0: none.
void rade_rx_set_verbose(rade_rx_state* rx, int verbose);
void rade_rx_sum_uw_errors(rade_rx_state* rx, int errors);

// The status line of the frame just processed (C-locale number formats whatever
// the process's locale), NUL-terminated; returns its length. valid and eoo are the
// frame's check results, state the state the frame was processed in.
int rade_rx_format_status(const rade_rx_state* rx, int state, int valid, int eoo, char* out, std::size_t size);

// The sample window [first, last] of rx_buf that one call in sync reads for a
// receiver whose tmax is tmax_in at the start of the call (all refinement
// outcomes included).
struct rade_rx_span
{
    int first;
    int last;
};
rade_rx_span rade_rx_sync_span(int tmax_in);
