/*
 * Filters complex samples by mixing the band to 0 Hz, running a real FIR and mixing back. Init
 * computes taps and oscillator step, then resets; process continues from the delay line and phase
 * the last block left.
 */
#include "rade_bpf.h"

#include "rade_check.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// The quotient is 0/0 at the centre tap, so its limit 1 is returned there.
double Sinc(double x)
{
    if (std::fabs(x) < 1e-10)
        return 1.0;
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

} // namespace

void rade_bpf_init(rade_bpf* bpf, int ntap, float sample_rate, float bandwidth_hz, float centre_hz, int max_len)
{
    RADE_ASSERT(ntap <= RADE_BPF_NTAP);
    RADE_ASSERT(ntap % 2 == 1);
    std::memset(static_cast<void*>(bpf), 0, sizeof(*bpf));
    bpf->ntap = ntap;
    bpf->max_len = max_len;
    bpf->w = float(2.0 * std::numbers::pi * centre_hz / sample_rate);
    // Unwindowed sinc low-pass of half-width bandwidth / 2.
    const double r = double(bandwidth_hz) / sample_rate;
    // An odd ntap puts the centre on a tap: 101 gives 50. For 2400 Hz at 8000 Hz that tap is 0.3.
    const double c = (ntap - 1) / 2.0;
    for (int i = 0; i < ntap; ++i)
        bpf->h[i] = float(r * Sinc(r * (i - c)));
    bpf->rot = {std::cos(bpf->w), -std::sin(bpf->w)};
    rade_bpf_reset(bpf);
}

void rade_bpf_init(rade_bpf* bpf, const TRadeBpfParams& params)
{
    rade_bpf_init(bpf, params.ntap, params.sample_rate, params.bandwidth_hz, params.centre_hz, params.max_len);
}

void rade_bpf_reset(rade_bpf* bpf)
{
    std::memset(static_cast<void*>(bpf->delay), 0, sizeof(bpf->delay));
    bpf->phase = {1.0f, 0.0f};
}

void rade_bpf_process(rade_bpf* bpf, RADE_COMP* out, const RADE_COMP* in, int n)
{
    RADE_ASSERT(n <= bpf->max_len);
    const int ntap = bpf->ntap;
    for (int i = 0; i < n; ++i) {
        const RADE_COMP x = in[i];
        std::memmove(bpf->delay, bpf->delay + 1, sizeof(RADE_COMP) * (ntap - 1));
        bpf->phase = bpf->phase * bpf->rot;
        bpf->delay[ntap - 1] = x * bpf->phase;
        const RADE_COMP y = rade_pairwise_sum<RADE_COMP>([&](int k) { return bpf->h[k] * bpf->delay[k]; }, 0, ntap);
        // Uses the same phase as the downshift.
        out[i] = y * rade_conj(bpf->phase);
    }
    // Rounding makes the oscillator's length drift; each block pulls it back to 1.
    const float mag = std::sqrt(rade_norm2(bpf->phase));
    if (mag > 0.0f)
        bpf->phase = {bpf->phase.real / mag, bpf->phase.imag / mag};
}
