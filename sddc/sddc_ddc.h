#ifndef SDDC_DDC_H
#define SDDC_DDC_H

// The digital down-converter: real 16-bit ADC samples to float IQ through an NCO
// mixer, a third-order integer CIC decimating by R and a 23-tap half-band FIR
// decimating by 2. A pure kernel: no threads, locks or I/O.

#include <cstdint>

namespace sddc {

inline constexpr double kVhfIfHz = 4570000.0;
// Pairs one call of the streaming path may write: the record's output buffer.
inline constexpr unsigned kMaxPairsPerBlock = 4096;

struct ddc_state
{
    double phase;  // NCO phase at the next input sample, in [0, 2π)
    double phase_step;
    std::uint32_t cic_r;
    int sample_counter;  // input samples since the last CIC output
    float gain;
    std::int64_t i_integrator[3];
    std::int64_t q_integrator[3];
    std::int64_t i_comb[3];
    std::int64_t q_comb[3];
    float i_ring[32];
    float q_ring[32];
    std::uint32_t ring_index;  // next slot to write
    int halfband_toggle;       // a pair is made on CIC outputs that find it at 1
};

// The NCO at the tuner's IF on the VHF path, at the centre frequency on HF.
double ddc_phase_step(std::uint64_t center_hz, std::uint32_t adc_rate, bool vhf);
// The output gain 2 / (2^29 R^3), which brings a full-scale sine to magnitude 1.
float ddc_gain(std::uint32_t cic_r);
// Zeroes the whole state, then sets R = decimation / 2, the phase step and the gain.
void ddc_reset(ddc_state& state, std::uint64_t center_hz, std::uint32_t adc_rate, std::uint32_t decimation, bool vhf);

// Converts samples (little-endian 16-bit ADC words read into host order) into
// interleaved I, Q floats at the input rate / (2R), at most pair_limit pairs; input
// left when the limit is reached is dropped. randomized undoes the ADC's output
// randomiser; vhf keeps the quadrature sign of the tuner path. Returns the pairs
// written.
unsigned ddc_process_block(ddc_state* state, const std::uint16_t* samples, unsigned sample_count, int randomized,
                           int vhf, float* output, unsigned pair_limit);

}  // namespace sddc

#endif
