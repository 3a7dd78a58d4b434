/*
 * Builds the transmit samples of a modem frame from latents and recovers latents from received
 * samples. Sending maps value pairs to carriers, applies the inverse transform, adds a cyclic
 * prefix and, depending on bottleneck, limits magnitudes. Receiving transforms six symbols,
 * estimates the channel from the pilots at both ends, then undoes phase and optionally gain. An
 * end-of-over frame takes a shorter path with one phase per carrier. rade_ofdm_init must run
 * first, because the other steps read its tables and leave them unchanged.
 */
#include "rade_ofdm.h"

#include "rade_check.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace {

constexpr int kBarker13[13] = {1, 1, 1, 1, 1, -1, -1, 1, 1, -1, 1, -1, 1};
constexpr float kLowestCarrierHz = 750.0f;
constexpr float kCarrierSpacingHz = 50.0f;
constexpr float kLocalPathDelayS = 0.0025f;

// tanh(|x|) rounds to 1 in float for |x| above about 9, which would let a
// limited sample reach full scale; the largest magnitude kept leaves rounding
// of the two parts room below 1.
constexpr double kLimitMax = 1.0 - 0x1p-22;

// The fit of carrier c uses carriers m - 1, m, m + 1, kept inside the band.
int FitCentre(int c) { return std::min(std::max(c, 1), RADE_NC - 2); }

float PathDelaySamples(const rade_ofdm* ofdm) { return float(RADE_FS) * ofdm->local_path_delay_s; }

// Turns x back by phase, since the factor is exp(-j phase). Passing the argument of a channel
// estimate therefore removes that channel's phase and keeps the magnitude.
RADE_COMP Rotate(RADE_COMP x, float phase) { return x * RADE_COMP{std::cos(phase), -std::sin(phase)}; }

float Arg(RADE_COMP x) { return std::atan2(x.imag, x.real); }

// Precomputes, per carrier, the least-squares solution (A^H A)^-1 A^H for the model h = g0 + g1 *
// e, a direct path plus one delayed by local_path_delay_s. It depends on w and the delay, so both
// must be set before.
void FillEstimationMatrices(rade_ofdm* ofdm)
{
    using cd = std::complex<double>;
    const double a = PathDelaySamples(ofdm);
    for (int c = 0; c < RADE_NC; ++c) {
        const int m = FitCentre(c);
        cd e[3];
        cd sum_e = 0.0;
        for (int r = 0; r < 3; ++r) {
            e[r] = std::polar(1.0, -double(ofdm->w[m - 1 + r]) * a);
            sum_e += e[r];
        }
        // A has rows [1, e_r]; A^H A = [[3, sum e], [sum conj e, 3]].
        const double det = 9.0 - std::norm(sum_e);
        const cd inv[2][2] = {{3.0 / det, -sum_e / det}, {-std::conj(sum_e) / det, 3.0 / det}};
        for (int r = 0; r < 3; ++r) {
            const cd ah0 = 1.0;
            const cd ah1 = std::conj(e[r]);
            for (int row = 0; row < 2; ++row) {
                const cd v = inv[row][0] * ah0 + inv[row][1] * ah1;
                ofdm->est_mat[c][row][r] = {float(v.real()), float(v.imag())};
            }
        }
    }
}

// Skips each symbol's cyclic prefix before transforming. A negative time_offset starts the window
// inside the prefix. The last sample read lies just before rx_in + time_offset + 6 * RADE_NSYM, so
// the buffer must reach that far.
void ForwardSymbols(const rade_ofdm* ofdm, RADE_COMP R[6][RADE_NC], const RADE_COMP* rx_in, int time_offset)
{
    for (int i = 0; i < 6; ++i)
        rade_ofdm_dft(ofdm, R[i], rx_in + time_offset + ofdm->Ncp + RADE_NSYM * i);
}

// Symbol by symbol, carrier by carrier, real then imaginary.
void WriteSymbols(float* out, const RADE_COMP (*symbols)[RADE_NC], int count)
{
    for (int s = 0; s < count; ++s)
        for (int k = 0; k < RADE_NC; ++k) {
            out[2 * (RADE_NC * s + k)] = symbols[s][k].real;
            out[2 * (RADE_NC * s + k) + 1] = symbols[s][k].imag;
        }
}

int DemodEooSymbols(const rade_ofdm* ofdm, float* eoo_out, RADE_COMP R[6][RADE_NC])
{
    // Three pilot symbols (0, 1 and 5) give three channel estimates per carrier. Summing them
    // before taking the angle lets a faded one count less. Only phase is corrected, so the values
    // written keep the received amplitude.
    for (int k = 0; k < RADE_NC; ++k) {
        const RADE_COMP sum =
            rade_cdiv(R[0][k], ofdm->P[k]) + rade_cdiv(R[1][k], ofdm->Pend[k]) + rade_cdiv(R[5][k], ofdm->Pend[k]);
        const float theta = Arg(sum);
        for (int i = 0; i < 6; ++i)
            R[i][k] = Rotate(R[i][k], theta);
    }
    WriteSymbols(eoo_out, &R[2], 3);
    return RADE_NEOO_BITS;
}

// With the pilot phase removed, the signal lies on the real axis and the imaginary part is noise.
// The pilots are real, so their sign does not matter once squared.
float EstimateSnrDb(const rade_ofdm* ofdm, const RADE_COMP R0[RADE_NC], const RADE_COMP H0[RADE_NC])
{
    const float S = rade_cdot(R0, R0, RADE_NC).real;
    const float N = rade_pairwise_sum<float>(
        [&](int k) {
            const float im = Rotate(R0[k], Arg(H0[k])).imag;
            return im * im;
        },
        0, RADE_NC);
    // Noise fills both axes equally, so 2N is its total, and subtracting 1 takes the noise out of
    // S. With S = 22 and N = 1 the ratio is 10. The 1e-12 prevents division by zero, and the floor
    // of 0.1 keeps the logarithm defined when noise dominates.
    const double snr = std::max(0.1, double(S) / (2.0 * (double(N) + 1e-12)) - 1.0);
    const double M = ofdm->M;
    // After a fixed straight-line correction, the terms refer the noise to a 3000 Hz bandwidth and
    // add the energy spent on the prefix. M is a double, so RADE_FS / M is not an integer
    // division.
    return float((10.0 * std::log10(snr) - 4.1343) / 0.765 + 10.0 * std::log10((RADE_FS / M) * ofdm->Nc / 3000.0) +
                 10.0 * std::log10((M + ofdm->Ncp) / M));
}

} // namespace

// The first argument is conjugated, so passing the same vector twice yields its energy as a real
// value.
RADE_COMP rade_cdot(const RADE_COMP* a, const RADE_COMP* b, int n)
{
    return rade_pairwise_sum<RADE_COMP>([&](int i) { return rade_conj(a[i]) * b[i]; }, 0, n);
}

// A is stored row by row. y must not overlap x, because every row reads x again after earlier
// results are written.
void rade_cmvmul(RADE_COMP* y, const RADE_COMP* A, const RADE_COMP* x, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        y[r] = rade_pairwise_sum<RADE_COMP>([&](int c) { return A[r * cols + c] * x[c]; }, 0, cols);
}

void rade_cmvmul_real(RADE_COMP* y, const float* A, const RADE_COMP* x, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
        y[r] = rade_pairwise_sum<RADE_COMP>([&](int c) { return A[r * cols + c] * x[c]; }, 0, cols);
}

// Works in place and keeps each sample's angle. For (3, 4) the magnitude 5 becomes tanh 5 =
// 0.99991, giving about (0.59995, 0.79993). Zero is skipped to avoid 0 / 0.
void rade_ofdm_limit(RADE_COMP* x, int n)
{
    for (int i = 0; i < n; ++i) {
        const double m = std::hypot(double(x[i].real), double(x[i].imag));
        if (m == 0.0)
            continue;
        // tanh(|x|) (cos theta, sin theta) with theta = arg x, as x scaled to the new magnitude.
        const double scale = std::min(std::tanh(m), kLimitMax) / m;
        x[i] = {float(x[i].real * scale), float(x[i].imag * scale)};
    }
}

// The factor 1/M sits in Winv alone and Wfwd has none, so a carrier sent through both transforms
// returns with gain 1.
void rade_ofdm_idft(const rade_ofdm* ofdm, RADE_COMP out[RADE_M], const RADE_COMP in[RADE_NC])
{
    for (int n = 0; n < RADE_M; ++n) {
        const RADE_COMP* row = ofdm->Winv[n];
        out[n] = rade_pairwise_sum<RADE_COMP>([&](int k) { return row[k] * in[k]; }, 0, RADE_NC);
    }
}

void rade_ofdm_dft(const rade_ofdm* ofdm, RADE_COMP out[RADE_NC], const RADE_COMP in[RADE_M])
{
    for (int k = 0; k < RADE_NC; ++k) {
        const RADE_COMP* row = ofdm->Wfwd[k];
        out[k] = rade_pairwise_sum<RADE_COMP>([&](int n) { return row[n] * in[n]; }, 0, RADE_M);
    }
}

void rade_ofdm_insert_cp(const rade_ofdm*, RADE_COMP out[RADE_NSYM], const RADE_COMP in[RADE_M])
{
    std::memcpy(out, in + RADE_M - RADE_NCP, sizeof(RADE_COMP) * RADE_NCP);
    std::memcpy(out + RADE_NCP, in, sizeof(RADE_COMP) * RADE_M);
}

void rade_ofdm_remove_cp(const rade_ofdm*, RADE_COMP out[RADE_M], const RADE_COMP in[RADE_NSYM])
{
    std::memcpy(out, in + RADE_NCP, sizeof(RADE_COMP) * RADE_M);
}

// The order matters: w fills the transform tables, Winv and P shape the pilots, and pilot_gain
// scales the EOO frame.
void rade_ofdm_init(rade_ofdm* ofdm, int bottleneck)
{
    std::memset(static_cast<void*>(ofdm), 0, sizeof(*ofdm));
    ofdm->Nc = RADE_NC;
    ofdm->M = RADE_M;
    ofdm->Ncp = RADE_NCP;
    ofdm->Ns = RADE_NS;
    ofdm->bottleneck = bottleneck;
    ofdm->local_path_delay_s = kLocalPathDelayS;

    for (int k = 0; k < RADE_NC; ++k)
        ofdm->w[k] = float(2.0 * std::numbers::pi * (kLowestCarrierHz + kCarrierSpacingHz * k) / RADE_FS);
    for (int n = 0; n < RADE_M; ++n)
        for (int k = 0; k < RADE_NC; ++k) {
            // The phase uses w as already rounded to float, so the tables match the frequencies
            // used for channel estimation.
            const double phi = double(ofdm->w[k]) * n;
            ofdm->Winv[n][k] = {float(std::cos(phi) / RADE_M), float(std::sin(phi) / RADE_M)};
            ofdm->Wfwd[k][n] = {float(std::cos(phi)), float(-std::sin(phi))};
        }

    // The 13 signs repeat along the carriers. Pend flips the odd ones: carrier 1 goes from +sqrt 2
    // to -sqrt 2, carrier 5 from -sqrt 2 to +sqrt 2.
    for (int k = 0; k < RADE_NC; ++k) {
        ofdm->P[k] = {float(std::numbers::sqrt2 * kBarker13[k % 13]), 0.0f};
        ofdm->Pend[k] = (k % 2 == 0) ? ofdm->P[k] : RADE_COMP{-ofdm->P[k].real, -ofdm->P[k].imag};
    }
    rade_ofdm_idft(ofdm, ofdm->p, ofdm->P);
    rade_ofdm_idft(ofdm, ofdm->pend, ofdm->Pend);
    rade_ofdm_insert_cp(ofdm, ofdm->pilot_cp, ofdm->p);
    rade_ofdm_insert_cp(ofdm, ofdm->pend_cp, ofdm->pend);

    ofdm->pilot_gain = bottleneck == 3 ? RADE_PILOT_GAIN_B3 : 1.0f;

    // Pilot, EOO pilot, three data symbols the transmitter fills, EOO pilot.
    ofdm->Neoo = RADE_NEOO;
    const RADE_COMP* symbols[6] = {ofdm->pilot_cp, ofdm->pend_cp, nullptr, nullptr, nullptr, ofdm->pend_cp};
    for (int s = 0; s < 6; ++s)
        if (symbols[s])
            for (int n = 0; n < RADE_NSYM; ++n)
                ofdm->eoo[RADE_NSYM * s + n] = ofdm->pilot_gain * symbols[s][n];
    // The three data symbols are still zero from the memset, and the limiter leaves zeros as they
    // are.
    if (bottleneck == 3)
        rade_ofdm_limit(ofdm->eoo, RADE_NEOO);

    FillEstimationMatrices(ofdm);
}

// Writes one pilot symbol and Ns data symbols, RADE_NMF samples in total. latents must hold 2 *
// RADE_NC * Ns floats, as real and imaginary pairs.
int rade_ofdm_mod_frame(const rade_ofdm* ofdm, RADE_COMP* tx_out, const float* latents)
{
    const int Nmf = RADE_NMF;
    RADE_COMP X[RADE_NC];
    RADE_COMP x[RADE_M];
    int out_idx = 0;

    for (int k = 0; k < RADE_NC; ++k)
        X[k] = ofdm->pilot_gain * ofdm->P[k];
    rade_ofdm_idft(ofdm, x, X);
    rade_ofdm_insert_cp(ofdm, tx_out + out_idx, x);
    if (ofdm->bottleneck == 3)
        rade_ofdm_limit(tx_out + out_idx, RADE_NSYM);
    out_idx += RADE_NSYM;

    for (int s = 0; s < ofdm->Ns; ++s) {
        for (int k = 0; k < RADE_NC; ++k)
            X[k] = {latents[2 * (RADE_NC * s + k)], latents[2 * (RADE_NC * s + k) + 1]};
        // Mode 2 limits the carrier values before the transform, mode 3 the time samples after it.
        // Limiting acts per sample, so the prefix stays an exact copy of the symbol's end.
        if (ofdm->bottleneck == 2)
            rade_ofdm_limit(X, RADE_NC);
        rade_ofdm_idft(ofdm, x, X);
        rade_ofdm_insert_cp(ofdm, tx_out + out_idx, x);
        if (ofdm->bottleneck == 3)
            rade_ofdm_limit(tx_out + out_idx, RADE_NSYM);
        out_idx += RADE_NSYM;
    }

    RADE_ASSERT(out_idx == Nmf);
    return out_idx;
}

// Fits both paths to three neighbouring pilots, then evaluates the fit at the carrier's own
// frequency. Carrier 0 thus uses carriers 0, 1 and 2 but still gets its own value.
void rade_ofdm_est_pilots(const rade_ofdm* ofdm, RADE_COMP H[RADE_NC], const RADE_COMP R[RADE_NC])
{
    const float a = PathDelaySamples(ofdm);
    for (int c = 0; c < RADE_NC; ++c) {
        const int m = FitCentre(c);
        RADE_COMP h[3];
        for (int r = 0; r < 3; ++r)
            h[r] = rade_cdiv(R[m - 1 + r], ofdm->P[m - 1 + r]);
        RADE_COMP g[2];
        rade_cmvmul(g, &ofdm->est_mat[c][0][0], h, 2, 3);
        const float phi = ofdm->w[c] * a;
        H[c] = g[0] + g[1] * RADE_COMP{std::cos(phi), -std::sin(phi)};
    }
}

void rade_ofdm_pilot_eq(const rade_ofdm* ofdm, RADE_COMP data[RADE_NS][RADE_NC], const RADE_COMP H0[RADE_NC],
                        const RADE_COMP H5[RADE_NC], int amp_norm)
{
    // Interpolates the complex estimates and takes the angle afterwards, which avoids jumps where
    // the angle wraps at pi. With Ns = 4 the weights are 0.2, 0.4, 0.6 and 0.8.
    for (int j = 0; j < RADE_NS; ++j) {
        const float w = float(j + 1) / float(ofdm->Ns + 1);
        for (int k = 0; k < RADE_NC; ++k)
            data[j][k] = Rotate(data[j][k], Arg(H0[k] + w * (H5[k] - H0[k])));
    }
    if (!amp_norm)
        return;
    const float power = rade_pairwise_sum<float>([&](int k) { return rade_norm2(H0[k]) + rade_norm2(H5[k]); }, 0,
                                                 RADE_NC);
    // One gain serves the whole frame: the root mean square over both pilot estimates, so relative
    // fading between carriers remains. The small offset keeps g above zero on silent input.
    float g = std::sqrt(power / (2.0f * ofdm->Nc)) + 1e-6f;
    if (ofdm->bottleneck == 3)
        g = g * std::sqrt(rade_norm2(ofdm->P[0])) / ofdm->pilot_gain;
    for (int j = 0; j < RADE_NS; ++j)
        for (int k = 0; k < RADE_NC; ++k)
            data[j][k] = {data[j][k].real / g, data[j][k].imag / g};
}

// R[5] is the pilot after the data symbols, so the input must extend beyond one modem frame. With
// eoo set, amp_norm is ignored, snr_est is not written and the return value is RADE_NEOO_BITS
// instead of RADE_NLATENTS.
int rade_ofdm_demod_frame(const rade_ofdm* ofdm, float* latents_out, const RADE_COMP* rx_in, int time_offset,
                          int eoo, int amp_norm, float* snr_est)
{
    RADE_COMP R[6][RADE_NC];
    ForwardSymbols(ofdm, R, rx_in, time_offset);
    if (eoo)
        return DemodEooSymbols(ofdm, latents_out, R);

    RADE_COMP H0[RADE_NC];
    RADE_COMP H5[RADE_NC];
    rade_ofdm_est_pilots(ofdm, H0, R[0]);
    rade_ofdm_est_pilots(ofdm, H5, R[5]);
    if (snr_est)
        *snr_est = EstimateSnrDb(ofdm, R[0], H0);

    rade_ofdm_pilot_eq(ofdm, &R[1], H0, H5, amp_norm);
    WriteSymbols(latents_out, &R[1], RADE_NS);
    return RADE_NLATENTS;
}

int rade_ofdm_demod_eoo(const rade_ofdm* ofdm, float* eoo_out, const RADE_COMP* rx_in, int time_offset)
{
    RADE_COMP R[6][RADE_NC];
    ForwardSymbols(ofdm, R, rx_in, time_offset);
    return DemodEooSymbols(ofdm, eoo_out, R);
}

// The pointer refers to storage inside ofdm and lives only as long as it does. n may be null.
const RADE_COMP* rade_ofdm_get_eoo(const rade_ofdm* ofdm, int* n)
{
    if (n)
        *n = ofdm->Neoo;
    return ofdm->eoo;
}
