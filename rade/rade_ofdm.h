#pragma once

// The V1 OFDM layer: 30 carriers from 750 to 2200 Hz at 8 kHz, one pilot symbol
// and four data symbols per 120 ms modem frame, a cyclic prefix on every symbol
// and tanh magnitude limiting; the end-of-over (EOO) frame; and the receive side
// that turns a time-aligned stretch of samples back into equalised latents.
//
// Pure kernels: a record built once by rade_ofdm_init, input in, output out; no
// allocation, no threads, no I/O.

#include "rade_comp.h"

#include <cstdint>

inline constexpr int RADE_NC = 30;       // carriers
inline constexpr int RADE_M = 160;       // samples per symbol without prefix (50 Hz spacing)
inline constexpr int RADE_NCP = 32;      // cyclic-prefix samples
inline constexpr int RADE_NS = 4;        // data symbols per modem frame
inline constexpr int RADE_NSYM = RADE_M + RADE_NCP;          // 192
inline constexpr int RADE_NMF = (RADE_NS + 1) * RADE_NSYM;  // 960: pilot + 4 data symbols
inline constexpr int RADE_NEOO = 6 * RADE_NSYM;             // 1152
inline constexpr int RADE_FS = 8000;
inline constexpr int RADE_NLATENTS = 2 * RADE_NC * RADE_NS;  // 240 floats per modem frame
inline constexpr int RADE_NEOO_BITS = 2 * RADE_NC * 3;       // 180 floats in the EOO frame's data symbols
inline constexpr float RADE_PILOT_GAIN_B3 = 23.203812f;     // pilot and EOO scale for bottleneck 3

// Field order is part of the layout the transmitter and receiver states start with.
struct rade_ofdm
{
    std::int32_t Nc;
    std::int32_t M;
    std::int32_t Ncp;
    std::int32_t Ns;
    std::int32_t bottleneck;
    RADE_COMP Winv[RADE_M][RADE_NC];  // e^(j w_k n) / M
    RADE_COMP Wfwd[RADE_NC][RADE_M];  // e^(-j w_k n)
    float w[RADE_NC];                 // carrier frequencies, radians per sample
    RADE_COMP P[RADE_NC];             // pilots
    RADE_COMP Pend[RADE_NC];          // EOO pilots
    RADE_COMP p[RADE_M];              // pilot time samples
    RADE_COMP pend[RADE_M];           // EOO pilot time samples
    RADE_COMP pilot_cp[RADE_NSYM];    // pilot symbol with prefix
    RADE_COMP pend_cp[RADE_NSYM];     // EOO pilot symbol with prefix
    float pilot_gain;
    RADE_COMP eoo[RADE_NEOO];         // EOO frame template, data symbols 2..4 zero
    std::int32_t Neoo;
    RADE_COMP est_mat[RADE_NC][2][3];  // least-squares fit of g0 + g1 e^(-j w a) per carrier
    float local_path_delay_s;
};

void rade_ofdm_init(rade_ofdm* ofdm, int bottleneck);

// 240 latent floats (symbol by symbol, carrier by carrier, real then imaginary)
// into one modem frame; returns RADE_NMF.
int rade_ofdm_mod_frame(const rade_ofdm* ofdm, RADE_COMP* tx_out, const float* latents);

// rx_in holds at least RADE_NEOO samples with the frame's pilot symbol (prefix
// included) at sample 0 and the next frame's pilot after it; time_offset moves
// the transform windows (the receiver passes -16; valid from -32 to 0). Writes
// 240 equalised latents and the SNR estimate (dB in 3 kHz), or with eoo set the
// 180 EOO payload floats (SNR untouched). Returns the floats written.
int rade_ofdm_demod_frame(const rade_ofdm* ofdm, float* latents_out, const RADE_COMP* rx_in, int time_offset,
                          int eoo, int amp_norm, float* snr_est);
int rade_ofdm_demod_eoo(const rade_ofdm* ofdm, float* eoo_out, const RADE_COMP* rx_in, int time_offset);

// The EOO frame template; *n receives its length (RADE_NEOO).
const RADE_COMP* rade_ofdm_get_eoo(const rade_ofdm* ofdm, int* n);

// The steps, for the transmitter and receiver that build on this layer.
void rade_ofdm_est_pilots(const rade_ofdm* ofdm, RADE_COMP H[RADE_NC], const RADE_COMP R[RADE_NC]);
// Phase equalisation of the four data symbols between the channel estimates of
// the frame's pilot (H0) and the next one (H5), then amplitude normalisation
// when amp_norm is set.
void rade_ofdm_pilot_eq(const rade_ofdm* ofdm, RADE_COMP data[RADE_NS][RADE_NC], const RADE_COMP H0[RADE_NC],
                        const RADE_COMP H5[RADE_NC], int amp_norm);
void rade_ofdm_idft(const rade_ofdm* ofdm, RADE_COMP out[RADE_M], const RADE_COMP in[RADE_NC]);
void rade_ofdm_dft(const rade_ofdm* ofdm, RADE_COMP out[RADE_NC], const RADE_COMP in[RADE_M]);
void rade_ofdm_insert_cp(const rade_ofdm* ofdm, RADE_COMP out[RADE_NSYM], const RADE_COMP in[RADE_M]);
void rade_ofdm_remove_cp(const rade_ofdm* ofdm, RADE_COMP out[RADE_M], const RADE_COMP in[RADE_NSYM]);
// Magnitude limiting in place: x becomes tanh(|x|) e^(j arg x), kept just below
// magnitude 1 where tanh itself rounds to 1.
void rade_ofdm_limit(RADE_COMP* x, int n);

// Sum of conj(a_i) b_i.
RADE_COMP rade_cdot(const RADE_COMP* a, const RADE_COMP* b, int n);
// y = A x for a row-major rows x cols matrix.
void rade_cmvmul(RADE_COMP* y, const RADE_COMP* A, const RADE_COMP* x, int rows, int cols);
void rade_cmvmul_real(RADE_COMP* y, const float* A, const RADE_COMP* x, int rows, int cols);
