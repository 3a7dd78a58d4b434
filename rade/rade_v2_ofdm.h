#pragma once

// The V2 OFDM layer: 14 carriers from 1062.5 to 1875 Hz in 62.5 Hz steps at
// 8 kHz, 128-sample symbols with a 32-sample cyclic prefix, two data symbols per
// 320-sample modem frame and no pilot symbols; the end-of-over frame (six EOO
// pilot symbols) and the receiver's test for it.
//
// Pure kernels over a record built once by rade_v2_ofdm_init.

#include "rade_comp.h"

#include <cstdint>

inline constexpr int RADE_V2_NC = 14;
inline constexpr int RADE_V2_M = 128;
inline constexpr int RADE_V2_NCP = 32;
inline constexpr int RADE_V2_NS = 2;                           // data symbols per modem frame
inline constexpr int RADE_V2_NSYM = RADE_V2_M + RADE_V2_NCP;   // 160
inline constexpr int RADE_V2_NMF = RADE_V2_NS * RADE_V2_NSYM;  // 320
inline constexpr int RADE_V2_NEOO = 6 * RADE_V2_NSYM;          // 960
inline constexpr int RADE_V2_NLATENTS = 2 * RADE_V2_NC * RADE_V2_NS;  // 56
inline constexpr float RADE_V2_PILOT_GAIN = 13.619022f;
inline constexpr float RADE_V2_F0_HZ = 1062.5f;
inline constexpr float RADE_V2_SPACING_HZ = 62.5f;
// Where the receiver's transforms start inside a taken symbol (16 samples into the
// prefix of a symbol taken 8 samples after its start), and the rotation that undoes
// the 8 samples they start before the symbol's body.
inline constexpr int RADE_V2_DFT_START = 16;
inline constexpr int RADE_V2_DFT_LEAD = 8;

struct rade_v2_ofdm
{
    RADE_COMP Winv[RADE_V2_M][RADE_V2_NC];  // e^(j w_k n) / M
    RADE_COMP Wfwd[RADE_V2_NC][RADE_V2_M];  // e^(-j w_k n)
    RADE_COMP lead[RADE_V2_NC];             // e^(j 8 w_k)
    RADE_COMP Wimp[RADE_V2_M][RADE_V2_NC];  // e^(j 2 pi k n / M): carrier k as bin k
    float w[RADE_V2_NC];                    // radians per sample
    RADE_COMP Pend[RADE_V2_NC];             // EOO pilots
    RADE_COMP pend_cp[RADE_V2_NSYM];        // EOO pilot symbol with prefix
    RADE_COMP eoo[RADE_V2_NEOO];            // EOO frame
};

void rade_v2_ofdm_init(rade_v2_ofdm* ofdm);

// 56 latent floats (carrier value of symbol s, carrier k = floats 2(14s + k) and
// 2(14s + k) + 1) into one modem frame; returns RADE_V2_NMF.
int rade_v2_ofdm_mod_frame(const rade_v2_ofdm* ofdm, RADE_COMP* tx_out, const float* latents);

// Two taken symbols (320 samples, each taken 8 samples after its prefix starts)
// into the 28 carrier values, as 56 floats in the modulator's order.
void rade_v2_ofdm_demod_frame(const rade_v2_ofdm* ofdm, float* latents_out, const RADE_COMP* rx_in);
// The 14 carrier values of one taken symbol.
void rade_v2_ofdm_demod_symbol(const rade_v2_ofdm* ofdm, RADE_COMP out[RADE_V2_NC], const RADE_COMP* sym);

// How much a symbol's carrier values look like the EOO pilots: the channel
// estimate (values over pilots) as a 128-sample impulse response, and the share
// of its energy outside samples 32 to 95. Near 1 for an EOO symbol, about 0.5
// for data.
float rade_v2_ofdm_eoo_metric(const rade_v2_ofdm* ofdm, const RADE_COMP values[RADE_V2_NC]);

// The EOO frame; *n receives its length (960).
const RADE_COMP* rade_v2_ofdm_get_eoo(const rade_v2_ofdm* ofdm, int* n);
