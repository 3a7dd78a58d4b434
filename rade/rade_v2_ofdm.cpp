/*
 * Converts between latents and time samples with transform tables that the init function fills,
 * and scores symbols for the end-of-over frame. Modulation pairs floats into carrier values,
 * applies the inverse transform and adds the prefix; demodulation runs a forward transform and a
 * phase rotation to recover the values. The end-of-over frame is built during init from the same
 * inverse transform, so the tables must be filled before it. After init the record is only read.
 */
#include "rade_v2_ofdm.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

constexpr int kBarker13[13] = {1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1};

void Idft(const rade_v2_ofdm* ofdm, RADE_COMP out[RADE_V2_M], const RADE_COMP in[RADE_V2_NC])
{
    for (int n = 0; n < RADE_V2_M; ++n) {
        const RADE_COMP* row = ofdm->Winv[n];
        out[n] = rade_pairwise_sum<RADE_COMP>([&](int k) { return row[k] * in[k]; }, 0, RADE_V2_NC);
    }
}

void InsertCp(RADE_COMP out[RADE_V2_NSYM], const RADE_COMP in[RADE_V2_M])
{
    // The prefix is the body's last 32 samples. Each carrier makes a whole number of cycles in 128
    // samples (17 for carrier 0: 1062.5 * 128 / 8000), so it runs into the body without a phase
    // jump.
    std::memcpy(out, in + RADE_V2_M - RADE_V2_NCP, sizeof(RADE_COMP) * RADE_V2_NCP);
    std::memcpy(out + RADE_V2_NCP, in, sizeof(RADE_COMP) * RADE_V2_M);
}

} // namespace

void rade_v2_ofdm_init(rade_v2_ofdm* ofdm)
{
    std::memset(static_cast<void*>(ofdm), 0, sizeof(*ofdm));
    for (int k = 0; k < RADE_V2_NC; ++k) {
        ofdm->w[k] = float(2.0 * std::numbers::pi * (RADE_V2_F0_HZ + RADE_V2_SPACING_HZ * k) / 8000.0);
        const double lead = double(ofdm->w[k]) * RADE_V2_DFT_LEAD;
        ofdm->lead[k] = {float(std::cos(lead)), float(std::sin(lead))};
    }
    for (int n = 0; n < RADE_V2_M; ++n)
        for (int k = 0; k < RADE_V2_NC; ++k) {
            const double phi = double(ofdm->w[k]) * n;
            ofdm->Winv[n][k] = {float(std::cos(phi) / RADE_V2_M), float(std::sin(phi) / RADE_V2_M)};
            ofdm->Wfwd[k][n] = {float(std::cos(phi)), float(-std::sin(phi))};
            // The integer remainder keeps the angle within one turn.
            const double imp = 2.0 * std::numbers::pi * double((k * n) % RADE_V2_M) / RADE_V2_M;
            ofdm->Wimp[n][k] = {float(std::cos(imp)), float(std::sin(imp))};
        }
    for (int k = 0; k < RADE_V2_NC; ++k) {
        // Index 13 wraps to the code's first element. Odd carriers are negated, so carrier 13 gets
        // -sqrt 2 and carrier 5, whose code value is -1, gets +sqrt 2. No pilot is zero, which the
        // metric's division relies on.
        const float p = float(std::numbers::sqrt2 * kBarker13[k % 13]);
        ofdm->Pend[k] = {k % 2 == 0 ? p : -p, 0.0f};
    }
    RADE_COMP pend[RADE_V2_M];
    Idft(ofdm, pend, ofdm->Pend);
    InsertCp(ofdm->pend_cp, pend);
    for (int s = 0; s < 6; ++s)
        for (int n = 0; n < RADE_V2_NSYM; ++n)
            ofdm->eoo[RADE_V2_NSYM * s + n] = RADE_V2_PILOT_GAIN * ofdm->pend_cp[n];
}

int rade_v2_ofdm_mod_frame(const rade_v2_ofdm* ofdm, RADE_COMP* tx_out, const float* latents)
{
    for (int s = 0; s < RADE_V2_NS; ++s) {
        RADE_COMP X[RADE_V2_NC];
        // Symbol 1, carrier 3 reads floats 2 * (14 + 3) = 34 and 35.
        for (int k = 0; k < RADE_V2_NC; ++k)
            X[k] = {latents[2 * (RADE_V2_NC * s + k)], latents[2 * (RADE_V2_NC * s + k) + 1]};
        RADE_COMP x[RADE_V2_M];
        Idft(ofdm, x, X);
        InsertCp(tx_out + RADE_V2_NSYM * s, x);
    }
    return RADE_V2_NMF;
}

void rade_v2_ofdm_demod_symbol(const rade_v2_ofdm* ofdm, RADE_COMP out[RADE_V2_NC], const RADE_COMP* sym)
{
    // The symbol was taken 8 samples late, so sample 16 of it is sample 24 of the sent one, 8
    // before the body at 32. Starting early turns carrier k back by 8 w_k, and lead turns it
    // forward again.
    const RADE_COMP* in = sym + RADE_V2_DFT_START;
    for (int k = 0; k < RADE_V2_NC; ++k) {
        const RADE_COMP* row = ofdm->Wfwd[k];
        const RADE_COMP v = rade_pairwise_sum<RADE_COMP>([&](int n) { return row[n] * in[n]; }, 0, RADE_V2_M);
        out[k] = v * ofdm->lead[k];
    }
}

void rade_v2_ofdm_demod_frame(const rade_v2_ofdm* ofdm, float* latents_out, const RADE_COMP* rx_in)
{
    for (int s = 0; s < RADE_V2_NS; ++s) {
        RADE_COMP v[RADE_V2_NC];
        rade_v2_ofdm_demod_symbol(ofdm, v, rx_in + RADE_V2_NSYM * s);
        for (int k = 0; k < RADE_V2_NC; ++k) {
            latents_out[2 * (RADE_V2_NC * s + k)] = v[k].real;
            latents_out[2 * (RADE_V2_NC * s + k) + 1] = v[k].imag;
        }
    }
}

float rade_v2_ofdm_eoo_metric(const rade_v2_ofdm* ofdm, const RADE_COMP values[RADE_V2_NC])
{
    RADE_COMP H[RADE_V2_NC];
    for (int k = 0; k < RADE_V2_NC; ++k)
        H[k] = rade_cdiv(values[k], ofdm->Pend[k]);
    double outside = 0.0;
    double total = 0.0;
    for (int n = 0; n < RADE_V2_M; ++n) {
        const RADE_COMP h = rade_pairwise_sum<RADE_COMP>([&](int k) { return ofdm->Wimp[n][k] * H[k]; }, 0,
                                                         RADE_V2_NC);
        const double re = h.real;
        const double im = h.imag;
        const double e = re * re + im * im;
        total += e;
        // Pilots through a flat channel give equal estimates, whose response peaks at sample 0 and
        // so counts as outside.
        if (n < 32 || n > 95)
            outside += e;
    }
    // Silence has no energy to share out and scores 0 instead of dividing by zero.
    return total > 0.0 ? float(outside / total) : 0.0f;
}

// The pointer refers into the record, so it lasts as long as the record does; n may be null.
const RADE_COMP* rade_v2_ofdm_get_eoo(const rade_v2_ofdm* ofdm, int* n)
{
    if (n)
        *n = RADE_V2_NEOO;
    return ofdm->eoo;
}
