/*
 * Finds a known pilot symbol in received samples by correlating every start position with
 * frequency-shifted copies of it, always as a pair of pilots Nmf samples apart. rade_acq_init
 * builds the shifted copies and must run first. Detection then fills the tables Dt1 and Dt2, whose
 * average magnitude sets the noise scale for its threshold. Refinement narrows a find on a finer
 * grid and leaves the state alone. The check in sync renews part of those same tables, so it
 * relies on an earlier detection having filled them.
 */
#include "rade_acq.h"

#include "rade_check.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>

namespace {

// Unaligned four-float vectors: the planes need no particular alignment from the
// caller's allocation.
typedef float v4 __attribute__((vector_size(16), aligned(4)));
// Ten groups of four, taken as two halves of five in CorrelateAll; the halves cover the grid
// exactly only while the group count is even, so the grid size must stay a multiple of 8.
constexpr int kGroups = RADE_ACQ_MAX_FREQS / 4;
static_assert(RADE_ACQ_MAX_FREQS % 4 == 0);

// Mean of a Rayleigh magnitude per unit sigma: sqrt(pi / 2).
constexpr float kRayleighMean = 1.2533141f;

// D(t, f) for all grid frequencies at once: sum over n of x[n] conj(pilot_f[n]).
void CorrelateAll(const rade_acq* acq, const RADE_COMP* x, RADE_COMP out[RADE_ACQ_MAX_FREQS])
{
    // Two passes of five groups keep the accumulators in registers.
    for (int g0 = 0; g0 < kGroups; g0 += kGroups / 2) {
        v4 rr[kGroups / 2] = {}, ii[kGroups / 2] = {}, ri[kGroups / 2] = {}, ir[kGroups / 2] = {};
        // All 40 columns are computed even when Nf is smaller; the unused pilots are zero from
        // rade_acq_init, so their results are zero and callers stop at Nf.
        for (int n = 0; n < RADE_M; ++n) {
            const float xr = x[n].real, xi = x[n].imag;
            const float* pr = acq->pilots_re[n] + 4 * g0;
            const float* pi = acq->pilots_im[n] + 4 * g0;
            for (int g = 0; g < kGroups / 2; ++g) {
                const v4 a = *reinterpret_cast<const v4*>(pr + 4 * g);
                const v4 b = *reinterpret_cast<const v4*>(pi + 4 * g);
                rr[g] += xr * a;
                ii[g] += xi * b;
                ir[g] += xi * a;
                ri[g] += xr * b;
            }
        }
        for (int g = 0; g < kGroups / 2; ++g)
            for (int l = 0; l < 4; ++l) {
                // (xr + j xi)(pr - j pi) = xr pr + xi pi + j (xi pr - xr pi)
                out[4 * (g0 + g) + l] = {rr[g][l] + ii[g][l], ir[g][l] - ri[g][l]};
            }
    }
}

float Abs(RADE_COMP x) { return std::sqrt(rade_norm2(x)); }

// sum over n of x[n] conj(ref[n]) ramp[n]
RADE_COMP Dot(const RADE_COMP* x, const RADE_COMP* ref, const RADE_COMP* ramp)
{
    return rade_pairwise_sum<RADE_COMP>([&](int n) { return x[n] * ramp[n] * rade_conj(ref[n]); }, 0, RADE_M);
}

// A smaller p_false raises the bar: 1e-5 gives sqrt(-ln(2e-6)), about 3.62 times sigma_sum, and
// 1e-4 about 3.29 times.
float Threshold(float sigma_sum, float p_false) { return sigma_sum * std::sqrt(-std::log(p_false / 5.0f)); }

} // namespace

float rade_acq_sigma(const rade_acq* acq, const RADE_COMP (*D)[RADE_ACQ_MAX_FREQS])
{
    double sum = 0.0;
    for (int t = 0; t < acq->Nmf; ++t) {
        // Each row is summed in float and the rows in double, so the long total does not lose
        // small terms.
        float row = 0.0f;
        for (int f = 0; f < acq->Nf; ++f)
            row += Abs(D[t][f]);
        sum += row;
    }
    return float(sum / (double(acq->Nmf) * acq->Nf)) / kRayleighMean;
}

void rade_acq_init(rade_acq* acq, const rade_ofdm* ofdm, float frange_hz, float fstep_hz)
{
    std::memset(static_cast<void*>(acq), 0, sizeof(*acq));
    acq->Fs = RADE_FS;
    acq->M = RADE_M;
    acq->Ncp = RADE_NCP;
    acq->Nmf = RADE_NMF;
    std::memcpy(acq->p, ofdm->p, sizeof acq->p);
    std::memcpy(acq->pend, ofdm->pend, sizeof acq->pend);

    int nf = 0;
    // The upper end is excluded: a range of 100 Hz in steps of 2.5 Hz gives 40 entries, -50 to
    // 47.5. The count limit keeps the writes inside the table whatever the step.
    for (float f = -frange_hz / 2.0f; f < frange_hz / 2.0f && nf < RADE_ACQ_MAX_FREQS; f += fstep_hz)
        acq->fcoarse_range[nf++] = f;
    acq->Nf = nf;

    double norm = 0.0;
    for (int n = 0; n < RADE_M; ++n)
        norm += rade_norm2(acq->p[n]);
    acq->pilot_norm = float(std::sqrt(norm));

    for (int f = 0; f < nf; ++f)
        for (int n = 0; n < RADE_M; ++n) {
            const double w = 2.0 * std::numbers::pi * acq->fcoarse_range[f] * n / RADE_FS;
            const RADE_COMP s = acq->p[n] * RADE_COMP{float(std::cos(w)), float(std::sin(w))};
            acq->pilots[f][n] = s;
            acq->pilots_re[n][f] = s.real;
            acq->pilots_im[n][f] = s.imag;
        }

    acq->seed = 1;
    acq->Pacq_false = 1e-5f;
    acq->Pcheck_false = 1e-4f;
}

int rade_acq_detect_pilots(rade_acq* acq, const RADE_COMP* rx, int* tmax, float* fmax)
{
    float best = -1.0f;
    int best_t = 0, best_f = 0;
    for (int t = 0; t < acq->Nmf; ++t) {
        CorrelateAll(acq, rx + t, acq->Dt1[t]);
        CorrelateAll(acq, rx + t + acq->Nmf, acq->Dt2[t]);
        for (int f = 0; f < acq->Nf; ++f) {
            const float m = Abs(acq->Dt1[t][f]) + Abs(acq->Dt2[t][f]);
            // The strict comparison keeps the earliest position and lowest frequency on a tie.
            // Silent input gives best 0 and threshold 0, which the final strict test reports as no
            // detection.
            if (m > best) {
                best = m;
                best_t = t;
                best_f = f;
            }
        }
    }
    *tmax = best_t;
    *fmax = acq->fcoarse_range[best_f];
    acq->f_ind_max = best_f;
    acq->Dtmax12 = best;
    const float sigma = rade_acq_sigma(acq, acq->Dt1) + rade_acq_sigma(acq, acq->Dt2);
    acq->Dthresh = Threshold(sigma, acq->Pacq_false);
    return acq->Dtmax12 > acq->Dthresh;
}

void rade_acq_refine(const rade_acq* acq, const RADE_COMP* rx, int* tmax, float* fmax, int t_lo, int t_end,
                     float f_lo, float f_end, float f_step)
{
    RADE_COMP a[RADE_M], b[RADE_M];
    float best = -1.0f;
    int best_t = *tmax;
    float best_f = *fmax;
    for (int i = 0;; ++i) {
        // Computed from the index so that rounding does not build up over the steps. f_step must
        // be positive, or the loop would not reach f_end.
        const float f = f_lo + float(i) * f_step;
        if (!(f < f_end))
            break;
        for (int n = 0; n < RADE_M; ++n) {
            const double w1 = 2.0 * std::numbers::pi * f * n / RADE_FS;
            // The phase runs on across the Nmf samples between the pilots, so the two sums add up
            // only near the true frequency. At 960 samples and 8000 Hz, an error of about 4.17 Hz
            // turns the second by half a cycle and cancels the first.
            const double w2 = 2.0 * std::numbers::pi * f * (n + acq->Nmf) / RADE_FS;
            a[n] = acq->p[n] * RADE_COMP{float(std::cos(w1)), float(std::sin(w1))};
            b[n] = acq->p[n] * RADE_COMP{float(std::cos(w2)), float(std::sin(w2))};
        }
        for (int t = t_lo; t < t_end; ++t) {
            // rade_cdot conjugates its first argument: sum conj(a) x.
            const RADE_COMP c = rade_cdot(a, rx + t, RADE_M) + rade_cdot(b, rx + t + acq->Nmf, RADE_M);
            const float m = Abs(c);
            if (m > best) {
                best = m;
                best_t = t;
                best_f = f;
            }
        }
    }
    *tmax = best_t;
    *fmax = best_f;
}

int rade_acq_check_pilots(rade_acq* acq, const RADE_COMP* rx, int tmax, float fmax, int* eoo)
{
    for (int i = 0; i < RADE_ACQ_NOISE_REFRESH; ++i) {
        acq->seed = acq->seed * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so they are dropped. From seed 1 the
        // first state is 1015568748, which gives position 345. Positions may repeat within one
        // check.
        const int t = int((acq->seed >> 8) % std::uint32_t(acq->Nmf));
        CorrelateAll(acq, rx + t, acq->Dt1[t]);
        CorrelateAll(acq, rx + t + acq->Nmf, acq->Dt2[t]);
    }
    const float sigma = rade_acq_sigma(acq, acq->Dt1) + rade_acq_sigma(acq, acq->Dt2);
    acq->Dthresh = Threshold(sigma, acq->Pcheck_false);

    RADE_COMP ramp[RADE_M];
    for (int n = 0; n < RADE_M; ++n) {
        // The negative sign takes the offset out of the signal, so one ramp serves both p and
        // pend. It can restart at each symbol because only magnitudes are added.
        const double w = -2.0 * std::numbers::pi * fmax * n / RADE_FS;
        ramp[n] = {float(std::cos(w)), float(std::sin(w))};
    }
    acq->Dtmax12 = Abs(Dot(rx + tmax, acq->p, ramp)) + Abs(Dot(rx + tmax + acq->Nmf, acq->p, ramp));
    const int valid = acq->Dtmax12 > acq->Dthresh;

    // The end-of-over frame's symbols 5 and 1 carry the EOO pilot.
    acq->Dtmax12_eoo =
        Abs(Dot(rx + tmax + acq->Nmf, acq->pend, ramp)) + Abs(Dot(rx + tmax + RADE_NSYM, acq->pend, ramp));
    *eoo = acq->Dtmax12_eoo > Threshold(sigma, acq->Pacq_false);
    // Independent of *eoo, which is tested against the stricter detection threshold and may be 1
    // when this is 0.
    return valid;
}
