#pragma once

// Acquisition of the V1 signal: a search of the receive buffer for the known
// pilot symbol over 960 positions and a grid of 40 frequency offsets, refinement
// of a find by the coherent sum of two successive pilots, and the per-frame check
// in sync that also tells an end-of-over frame by its own pilot pattern.

#include "rade_comp.h"
#include "rade_ofdm.h"

#include <cstdint>

inline constexpr int RADE_ACQ_MAX_FREQS = 40;
inline constexpr int RADE_ACQ_NOISE_REFRESH = 48;  // table positions refreshed per check (5 % of 960)

// Field order follows the modem's state layout.
struct rade_acq
{
    std::int32_t Fs;
    std::int32_t M;
    std::int32_t Ncp;
    std::int32_t Nmf;
    float fcoarse_range[RADE_ACQ_MAX_FREQS];  // Hz
    std::int32_t Nf;
    RADE_COMP pilots[RADE_ACQ_MAX_FREQS][RADE_M];  // p[n] e^(j 2 pi f n / Fs)
    // The same, frequency fastest: sample n of all 40 pilots side by side, so the
    // correlation runs over four frequencies at a time.
    float pilots_re[RADE_M][RADE_ACQ_MAX_FREQS];
    float pilots_im[RADE_M][RADE_ACQ_MAX_FREQS];
    float pilot_norm;  // sqrt(sum |p|^2)
    RADE_COMP p[RADE_M];
    RADE_COMP pend[RADE_M];
    RADE_COMP Dt1[RADE_NMF][RADE_ACQ_MAX_FREQS];  // pilot at t
    RADE_COMP Dt2[RADE_NMF][RADE_ACQ_MAX_FREQS];  // pilot at t + Nmf
    float Dthresh;
    float Dtmax12;
    float Dtmax12_eoo;
    std::int32_t f_ind_max;
    std::uint32_t seed;
    float Pacq_false;   // detection
    float Pcheck_false;  // check in sync
};

// Largest sample index + 1 a step reads: detection reads
// rx[0 .. RADE_ACQ_DETECT_SPAN - 1], refinement and check rx[t .. t + RADE_ACQ_PAIR_SPAN - 1].
inline constexpr int RADE_ACQ_DETECT_SPAN = 2 * RADE_NMF + RADE_M - 1;  // 2079
inline constexpr int RADE_ACQ_PAIR_SPAN = RADE_NMF + RADE_M;            // 1120

void rade_acq_init(rade_acq* acq, const rade_ofdm* ofdm, float frange_hz, float fstep_hz);

// Full search of rx (at least RADE_ACQ_DETECT_SPAN samples): fills both tables,
// sets *tmax, *fmax (a grid frequency), Dtmax12 and Dthresh; returns 1 when the
// best metric is above the threshold.
int rade_acq_detect_pilots(rade_acq* acq, const RADE_COMP* rx, int* tmax, float* fmax);

// Best position in [t_lo, t_end) and frequency from f_lo while below f_end in steps
// of f_step for the two pilots summed coherently; writes *tmax and *fmax.
void rade_acq_refine(const rade_acq* acq, const RADE_COMP* rx, int* tmax, float* fmax, int t_lo, int t_end,
                     float f_lo, float f_end, float f_step);

// The check in sync at (tmax, fmax): refreshes 48 table positions, sets Dthresh,
// Dtmax12 and the EOO metric; returns 1 when the pilots are there, and sets *eoo
// when the frame is an end-of-over frame.
int rade_acq_check_pilots(rade_acq* acq, const RADE_COMP* rx, int tmax, float fmax, int* eoo);

// Noise scale of a correlation table: mean |D| over the Rayleigh mean factor.
float rade_acq_sigma(const rade_acq* acq, const RADE_COMP (*D)[RADE_ACQ_MAX_FREQS]);
