#ifndef SDDC_DEVICE_H
#define SDDC_DEVICE_H

// The record behind a handle of quillhaven_sddc.h, and its down-converter state.

#include <cstdint>
#include <mutex>

struct libusb_context;
struct libusb_device_handle;

namespace sddc {

inline constexpr double kVhfIfHz = 4570000.0;
inline constexpr std::uint32_t kTunerReferenceHz = 16000000;
inline constexpr std::uint64_t kLowestCenterHz = 10000;
inline constexpr std::uint32_t kDefaultAdcRate = 64000000;
inline constexpr std::uint32_t kDefaultDecimation = 32;
inline constexpr std::uint64_t kDefaultCenterHz = 14074000;

struct ddc_state
{
    double phase;
    double phase_step;
    std::uint32_t cic_r;
    int sample_counter;
    float gain;
    std::int64_t i_integrator[3];
    std::int64_t q_integrator[3];
    std::int64_t i_comb[3];
    std::int64_t q_comb[3];
    float i_ring[32];
    float q_ring[32];
    std::uint32_t ring_index;
    int halfband_toggle;
};

// The down-converter's parameters: the NCO at the tuner's IF on the VHF path, at
// the centre frequency on HF.
double ddc_phase_step(std::uint64_t center_hz, std::uint32_t adc_rate, bool vhf);
// Zeroes the whole state, then sets R = decimation / 2, the phase step and the
// output gain 2 / (2^29 R^3).
void ddc_reset(ddc_state& state, std::uint64_t center_hz, std::uint32_t adc_rate, std::uint32_t decimation, bool vhf);

}  // namespace sddc

struct sddc_device
{
    libusb_context* context;
    libusb_device_handle* handle;
    std::uint8_t bulk_endpoint;
    int superspeed;
    std::uint8_t model_id;
    std::uint32_t gpio;
    std::uint32_t adc_rate;
    std::uint32_t decimation;
    std::uint64_t center_hz;
    int vhf;
    int randomizer;
    int dither;
    // Guards the down-converter state and the two ADC flags against the event thread.
    std::mutex lock;
    sddc::ddc_state ddc;
};

#endif
