#pragma once
// A radio channel for the RADE modem's tests, on complex 8 kHz samples: a
// two-path fading channel (second path 2 ms later, each path Rayleigh with a
// Gaussian Doppler spectrum), a frequency offset, a sample-clock offset in ppm
// (fractional resampling), a fixed delay and white noise scaled to an SNR in
// 3000 Hz. Plain C++, no Qt: the RADE library's tests stand without it.
#include "rade_comp.h"

#include <complex>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace Support {

struct TRadeChannelParams
{
    // Noise: none when signal_power is 0; else the complex white noise whose
    // power in 3000 Hz is signal_power / 10^(snr_db / 10).
    double snr_db = 100.0;
    double signal_power = 0.0;
    double freq_offset_hz = 0.0;
    int delay_samples = 0;
    // The transmitter's sample clock runs fast by this much: the receiver gets
    // 1 / (1 + ppm 1e-6) samples per transmitted one.
    double clock_ppm = 0.0;
    bool two_path = false;
    double doppler_spread_hz = 1.0;  // two sigma of the Gaussian Doppler spectrum
    double path_delay_s = 0.002;
    std::uint32_t seed = 1;
};

class TRadeChannel
{
public:
    explicit TRadeChannel(const TRadeChannelParams& p);

    // Transmitted samples in (silence is zeros); received samples out, n of them,
    // once enough input has been pushed (Pull returns false until then).
    void Push(const RADE_COMP* x, int n);
    void PushSilence(int n);
    bool Pull(RADE_COMP* out, int n);
    int Available() const;

    // Mean power per sample of a stretch of signal.
    static double Power(const RADE_COMP* x, int n);

private:
    using cd = std::complex<double>;
    struct TPath
    {
        std::vector<double> freq;   // Doppler of each oscillator, Hz
        std::vector<double> phase0; // radians
    };
    cd PathGain(const TPath& path, double t) const;
    void ProcessOne(cd x);

    TRadeChannelParams m_p;
    std::mt19937 m_rng;
    std::normal_distribution<double> m_gauss{0.0, 1.0};
    TPath m_path[2];
    std::vector<cd> m_echo;  // two-path delay line
    std::size_t m_echo_pos = 0;
    long long m_n_in = 0;     // samples through the fading stage
    cd m_osc{1.0, 0.0};
    cd m_rot{1.0, 0.0};
    std::deque<cd> m_shifted; // after fading and frequency offset, before resampling
    double m_read_pos = 0.0;  // resampler position in m_shifted, samples
    std::deque<cd> m_out;
    double m_noise_sigma = 0.0;  // per real part
};

} // namespace Support
