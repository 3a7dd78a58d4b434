#include "sddc_ddc.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace sddc {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The NCO is computed exactly at the start of each step and rotated in between.
constexpr unsigned kStep = 64;
constexpr double kCoefficientScale = 16384.0;

// The half-band's non-zero taps: k = 0 and 22, 2 and 20, ... 10 and 12, then 11.
constexpr float kTaps[6] = {-0.001178f, 0.004961f, -0.014812f, 0.036921f, -0.089764f, 0.313372f};
constexpr float kCentreTap = 0.501f;

// I and Q side by side: each FIR operation works on both lanes at once, with the
// same single-precision result per lane as two scalar operations.
typedef float pair_f __attribute__((vector_size(8)));

// One output pair of the FIR over the 23 newest ring entries; ring[newest] is k = 0
// and ring[newest - k] holds k for k < 32 (the ring is stored twice over). Each
// symmetric pair is added before its multiplication.
inline pair_f halfband(const pair_f* ring, unsigned newest)
{
    const pair_f* x = ring + newest;
    pair_f acc = kTaps[0] * (x[0] + x[-22]);
    acc += kTaps[1] * (x[-2] + x[-20]);
    acc += kTaps[2] * (x[-4] + x[-18]);
    acc += kTaps[3] * (x[-6] + x[-16]);
    acc += kTaps[4] * (x[-8] + x[-14]);
    acc += kTaps[5] * (x[-10] + x[-12]);
    acc += kCentreTap * x[-11];
    return acc;
}

}  // namespace

double ddc_phase_step(std::uint64_t center_hz, std::uint32_t adc_rate, bool vhf)
{
    if (adc_rate == 0)
        return 0.0;
    const double nco_hz = vhf ? kVhfIfHz : static_cast<double>(center_hz);
    return kTwoPi * nco_hz / static_cast<double>(adc_rate);
}

float ddc_gain(std::uint32_t cic_r)
{
    const double r = cic_r;
    return cic_r == 0 ? 0.0f : static_cast<float>(2.0 / (536870912.0 * r * r * r));
}

void ddc_reset(ddc_state& state, std::uint64_t center_hz, std::uint32_t adc_rate, std::uint32_t decimation, bool vhf)
{
    state = ddc_state{};
    state.cic_r = decimation / 2;
    state.phase_step = ddc_phase_step(center_hz, adc_rate, vhf);
    state.gain = ddc_gain(state.cic_r);
}

unsigned ddc_process_block(ddc_state* state, const std::uint16_t* samples, unsigned sample_count, int randomized,
                           int vhf, float* output, unsigned pair_limit)
{
    if (state == nullptr || samples == nullptr || output == nullptr || state->cic_r == 0)
        return 0;
    const std::uint64_t r = state->cic_r;
    const std::uint64_t two_r = 2 * r;
    const double c = std::cos(state->phase_step);
    const double s = std::sin(state->phase_step);
    const float gain = state->gain;
    // Q is negated on the HF path; negating the gain instead gives the same bits.
    const float q_gain = vhf ? gain : -gain;

    // The integrators and combs wrap as 64-bit two's complement; unsigned arithmetic
    // makes the wrap defined, and the comb differences stay right because the comb
    // output is bounded.
    std::uint64_t i1 = static_cast<std::uint64_t>(state->i_integrator[0]);
    std::uint64_t i2 = static_cast<std::uint64_t>(state->i_integrator[1]);
    std::uint64_t i3 = static_cast<std::uint64_t>(state->i_integrator[2]);
    std::uint64_t q1 = static_cast<std::uint64_t>(state->q_integrator[0]);
    std::uint64_t q2 = static_cast<std::uint64_t>(state->q_integrator[1]);
    std::uint64_t q3 = static_cast<std::uint64_t>(state->q_integrator[2]);
    std::uint64_t di[3], dq[3];
    for (int k = 0; k < 3; ++k)
    {
        di[k] = static_cast<std::uint64_t>(state->i_comb[k]);
        dq[k] = static_cast<std::uint64_t>(state->q_comb[k]);
    }
    std::uint64_t counter = static_cast<std::uint64_t>(std::max(state->sample_counter, 0));
    std::uint32_t ring_index = state->ring_index & 31u;
    // The state's two 32-entry rings, as (I, Q) pairs stored twice over, so the FIR
    // reads the 23 newest without wrapping: slot j lives at j and j + 32.
    pair_f ring[64];
    for (unsigned j = 0; j < 32; ++j)
        ring[j] = ring[j + 32] = pair_f{state->i_ring[j], state->q_ring[j]};
    int toggle = state->halfband_toggle;
    double phase = state->phase;
    unsigned pairs = 0;
    unsigned pos = 0;

    // One copy of the loop with the randomiser undo and one without, so the flag
    // costs nothing per sample.
    auto run = [&](auto undo_randomiser) {
        while (pos < sample_count && pairs < pair_limit)
        {
            std::uint64_t step = std::min<unsigned>(sample_count - pos, kStep);
            // Near the limit the step shrinks to one pair's worth, so little input is lost.
            if (step / two_r + pairs + 2 > pair_limit && step >= two_r)
                step = two_r;
            double nco_c = std::cos(phase);
            double nco_s = std::sin(phase);
            const std::uint16_t* x = samples + pos;
            for (std::uint64_t n = 0; n < step; ++n)
            {
                std::uint16_t raw = x[n];
                // The ADC's randomiser inverts bits 1-15 wherever bit 0 is set.
                if (undo_randomiser && (raw & 1u) != 0)
                    raw ^= 0xFFFEu;
                const std::int64_t v = static_cast<std::int16_t>(raw);
                const auto ci = static_cast<std::int64_t>(nco_c * kCoefficientScale);
                const auto cq = static_cast<std::int64_t>(nco_s * kCoefficientScale);
                i1 += static_cast<std::uint64_t>(v * ci);
                i2 += i1;
                i3 += i2;
                q1 += static_cast<std::uint64_t>(v * cq);
                q2 += q1;
                q3 += q2;
                if (++counter == r)
                {
                    counter = 0;
                    const std::uint64_t yi1 = i3 - di[0];
                    const std::uint64_t yi2 = yi1 - di[1];
                    const std::uint64_t yi3 = yi2 - di[2];
                    di[0] = i3;
                    di[1] = yi1;
                    di[2] = yi2;
                    const std::uint64_t yq1 = q3 - dq[0];
                    const std::uint64_t yq2 = yq1 - dq[1];
                    const std::uint64_t yq3 = yq2 - dq[2];
                    dq[0] = q3;
                    dq[1] = yq1;
                    dq[2] = yq2;
                    const float out_i = static_cast<float>(static_cast<std::int64_t>(yi3)) * gain;
                    const float out_q = static_cast<float>(static_cast<std::int64_t>(yq3)) * q_gain;
                    ring[ring_index] = ring[ring_index + 32] = pair_f{out_i, out_q};
                    const std::uint32_t newest = ring_index + 32;
                    ring_index = (ring_index + 1) & 31u;
                    const int was = toggle;
                    toggle ^= 1;
                    if (was == 1 && pairs < pair_limit)
                    {
                        const pair_f y = halfband(ring, newest);
                        output[2 * pairs] = y[0];
                        output[2 * pairs + 1] = y[1];
                        ++pairs;
                    }
                }
                const double next_c = nco_c * c - nco_s * s;
                nco_s = nco_s * c + nco_c * s;
                nco_c = next_c;
            }
            pos += static_cast<unsigned>(step);
            phase = std::fmod(phase + static_cast<double>(step) * state->phase_step, kTwoPi);
            if (phase < 0.0)
                phase += kTwoPi;
        }
    };
    if (randomized)
        run(std::true_type{});
    else
        run(std::false_type{});

    state->i_integrator[0] = static_cast<std::int64_t>(i1);
    state->i_integrator[1] = static_cast<std::int64_t>(i2);
    state->i_integrator[2] = static_cast<std::int64_t>(i3);
    state->q_integrator[0] = static_cast<std::int64_t>(q1);
    state->q_integrator[1] = static_cast<std::int64_t>(q2);
    state->q_integrator[2] = static_cast<std::int64_t>(q3);
    for (int k = 0; k < 3; ++k)
    {
        state->i_comb[k] = static_cast<std::int64_t>(di[k]);
        state->q_comb[k] = static_cast<std::int64_t>(dq[k]);
    }
    for (unsigned j = 0; j < 32; ++j)
    {
        state->i_ring[j] = ring[j][0];
        state->q_ring[j] = ring[j][1];
    }
    state->sample_counter = static_cast<int>(counter);
    state->ring_index = ring_index;
    state->halfband_toggle = toggle;
    state->phase = phase;
    return pairs;
}

}  // namespace sddc
