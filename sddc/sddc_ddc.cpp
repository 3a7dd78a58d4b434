#include "sddc_device.h"

#include <numbers>

namespace sddc {

double ddc_phase_step(std::uint64_t center_hz, std::uint32_t adc_rate, bool vhf)
{
    if (adc_rate == 0)
        return 0.0;
    const double nco_hz = vhf ? kVhfIfHz : static_cast<double>(center_hz);
    return 2.0 * std::numbers::pi * nco_hz / static_cast<double>(adc_rate);
}

void ddc_reset(ddc_state& state, std::uint64_t center_hz, std::uint32_t adc_rate, std::uint32_t decimation, bool vhf)
{
    state = ddc_state{};
    state.cic_r = decimation / 2;
    state.phase_step = ddc_phase_step(center_hz, adc_rate, vhf);
    const double r = state.cic_r;
    state.gain = state.cic_r == 0 ? 0.0f : static_cast<float>(2.0 / (536870912.0 * r * r * r));
}

}  // namespace sddc
