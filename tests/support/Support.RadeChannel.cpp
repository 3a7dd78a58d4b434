/*
 * Simulates the channel one sample at a time: Push and PushSilence feed ProcessOne, which applies
 * fading, then the frequency shift, then resampling and noise, and queues the result for Pull.
 * Echo line, oscillator and resampler position carry over between calls, so how the input is split
 * into blocks does not change the output. One generator, seeded from the parameters, draws both
 * fading and noise, so the same seed and input repeat the same run.
 */
#include "Support.RadeChannel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Support {

namespace {

constexpr double kFs = 8000.0;
constexpr int kOscillators = 32;
constexpr int kHalfTaps = 16;  // windowed-sinc resampler: 32 taps

double Sinc(double x)
{
    // The quotient would be 0/0 here; a whole read position reaches it at the centre tap.
    if (std::fabs(x) < 1e-12)
        return 1.0;
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

} // namespace

TRadeChannel::TRadeChannel(const TRadeChannelParams& p)
    : m_p(p), m_rng(p.seed)
{
    // Sum of sinusoids with Gaussian Doppler frequencies: a Gaussian Doppler
    // spectrum of the given two-sigma width, complex Gaussian gains of mean power
    // 1/2 per path so the two paths together keep the signal power.
    std::normal_distribution<double> doppler(0.0, p.doppler_spread_hz / 2.0);
    std::uniform_real_distribution<double> phase(0.0, 2.0 * std::numbers::pi);
    for (TPath& path : m_path)
        for (int k = 0; k < kOscillators; ++k) {
            path.freq.push_back(doppler(m_rng));
            path.phase0.push_back(phase(m_rng));
        }
    // At least one slot, since ProcessOne indexes the line and takes a remainder by its size;
    // 0.002 s gives 16.
    m_echo.assign(std::size_t(std::max(1L, std::lround(p.path_delay_s * kFs))), cd{});
    const double w = 2.0 * std::numbers::pi * p.freq_offset_hz / kFs;
    m_rot = {std::cos(w), std::sin(w)};
    if (p.signal_power > 0.0) {
        // Noise power in 3000 Hz of complex white noise over 8000 Hz is 3/8 of its total.
        const double n3k = p.signal_power / std::pow(10.0, p.snr_db / 10.0);
        // Half the noise power goes to each real part: signal power 1 at 0 dB gives sqrt(8000 /
        // 3000 / 2), about 1.155.
        m_noise_sigma = std::sqrt(n3k * kFs / 3000.0 / 2.0);
    }
    for (int i = 0; i < p.delay_samples; ++i)
        m_out.push_back(m_noise_sigma > 0.0 ? cd{m_noise_sigma * m_gauss(m_rng), m_noise_sigma * m_gauss(m_rng)}
                                            : cd{});
    // The resampler's look-back starts on silence.
    for (int i = 0; i < kHalfTaps; ++i)
        m_shifted.push_back({});
    // Index 16 will hold the first input, so the first output is centred on it and appears once 17
    // inputs are in.
    m_read_pos = kHalfTaps;
}

TRadeChannel::cd TRadeChannel::PathGain(const TPath& path, double t) const
{
    cd g{};
    for (std::size_t k = 0; k < path.freq.size(); ++k) {
        const double a = 2.0 * std::numbers::pi * path.freq[k] * t + path.phase0[k];
        g += cd{std::cos(a), std::sin(a)};
    }
    // N unit phasors of random phase sum to mean power N, so this divisor leaves 1/2.
    return g / std::sqrt(2.0 * double(path.freq.size()));
}

void TRadeChannel::ProcessOne(cd x)
{
    cd y = x;
    if (m_p.two_path) {
        const double t = double(m_n_in) / kFs;
        // Read before the slot is overwritten: it holds the input from one full turn of the ring
        // ago.
        const cd delayed = m_echo[m_echo_pos];
        m_echo[m_echo_pos] = x;
        m_echo_pos = (m_echo_pos + 1) % m_echo.size();
        y = PathGain(m_path[0], t) * x + PathGain(m_path[1], t) * delayed;
    }
    ++m_n_in;
    m_osc *= m_rot;
    // Rounding in the repeated product slowly moves the magnitude off 1, which would change the
    // signal level.
    if (m_n_in % 1024 == 0)
        m_osc /= std::abs(m_osc);
    m_shifted.push_back(y * m_osc);

    // Output sample i lies at input time i (1 + ppm 1e-6).
    const double step = 1.0 + m_p.clock_ppm * 1e-6;
    // The kernel reads up to base + 16, so that sample must already be queued.
    while (m_read_pos + kHalfTaps < double(m_shifted.size())) {
        const int base = int(std::floor(m_read_pos));
        const double frac = m_read_pos - base;
        cd acc{};
        for (int k = -kHalfTaps + 1; k <= kHalfTaps; ++k) {
            const double d = double(k) - frac;
            const double win = 0.5 + 0.5 * std::cos(std::numbers::pi * d / (kHalfTaps + 1));
            acc += m_shifted[std::size_t(base + k)] * (Sinc(d) * win);
        }
        cd n{};
        if (m_noise_sigma > 0.0)
            n = {m_noise_sigma * m_gauss(m_rng), m_noise_sigma * m_gauss(m_rng)};
        m_out.push_back(acc + n);
        m_read_pos += step;
    }
    // Drop what the resampler no longer looks back on.
    while (m_read_pos > 2.0 * kHalfTaps + 1.0) {
        // Popping and stepping back together keep the position on the same sample; more than 32
        // stay behind it, and the kernel needs 15.
        m_shifted.pop_front();
        m_read_pos -= 1.0;
    }
}

void TRadeChannel::Push(const RADE_COMP* x, int n)
{
    for (int i = 0; i < n; ++i)
        ProcessOne({x[i].real, x[i].imag});
}

void TRadeChannel::PushSilence(int n)
{
    for (int i = 0; i < n; ++i)
        ProcessOne({});
}

int TRadeChannel::Available() const { return int(m_out.size()); }

bool TRadeChannel::Pull(RADE_COMP* out, int n)
{
    // All or nothing: a short queue leaves out untouched and loses no samples.
    if (int(m_out.size()) < n)
        return false;
    for (int i = 0; i < n; ++i) {
        out[i] = {float(m_out.front().real()), float(m_out.front().imag())};
        m_out.pop_front();
    }
    return true;
}

double TRadeChannel::Power(const RADE_COMP* x, int n)
{
    double p = 0.0;
    for (int i = 0; i < n; ++i)
        p += double(x[i].real) * x[i].real + double(x[i].imag) * x[i].imag;
    return n > 0 ? p / n : 0.0;
}

} // namespace Support
