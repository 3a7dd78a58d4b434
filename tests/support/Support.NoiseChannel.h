#pragma once
// A channel for 8 kHz modem audio: white Gaussian noise at a stated SNR, where the
// SNR is the signal's mean power over the noise power in 3000 Hz (the noise spread
// evenly over 0..4000 Hz, so its whole power is 4/3 of that), and a frequency offset
// (a Hilbert pair turns the real signal analytic, which is then mixed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace Support::NoiseChannel {

inline constexpr double KSampleRate = 8000.0;
inline constexpr double KSnrBandwidthHz = 3000.0;

// The mean power of the samples from the first to the last one that is not zero
// (a burst without its silences); 0 for silence.
inline double SignalPower(const std::vector<std::int16_t>& ASignal)
{
    const auto first = std::find_if(ASignal.begin(), ASignal.end(), [](std::int16_t s) { return s != 0; });
    if (first == ASignal.end())
        return 0;
    const auto last = std::find_if(ASignal.rbegin(), ASignal.rend(), [](std::int16_t s) { return s != 0; }).base();
    double sum = 0;
    for (auto it = first; it != last; ++it)
        sum += double(*it) * double(*it);
    return sum / double(last - first);
}

// The standard deviation of white noise over 0..4000 Hz whose power in 3000 Hz is
// APower / 10^(ASnrDb/10).
inline double NoiseSigma(double APower, double ASnrDb)
{
    const double inBand = APower / std::pow(10.0, ASnrDb / 10.0);
    return std::sqrt(inBand * (KSampleRate / 2.0) / KSnrBandwidthHz);
}

inline std::int16_t ToSample(double AValue)
{
    return std::int16_t(std::clamp(std::lrint(AValue), -32767L, 32767L));
}

// ASignal with noise at ASnrDb against ASignalPower (SignalPower of ASignal when
// below 0), reproducible from ASeed.
inline std::vector<std::int16_t> AddNoise(const std::vector<std::int16_t>& ASignal, double ASnrDb,
                                          std::uint32_t ASeed, double ASignalPower = -1)
{
    const double power = ASignalPower >= 0 ? ASignalPower : SignalPower(ASignal);
    std::mt19937 rng(ASeed);
    std::normal_distribution<double> gauss(0.0, NoiseSigma(power, ASnrDb));
    std::vector<std::int16_t> out(ASignal.size());
    for (std::size_t i = 0; i < ASignal.size(); ++i)
        out[i] = ToSample(double(ASignal[i]) + gauss(rng));
    return out;
}

// ASignal moved up by AOffsetHz (down when negative). The Hilbert filter (255 taps,
// Hamming window) is flat to well within 0.1 dB over the modems' 300..2700 Hz.
inline std::vector<std::int16_t> ShiftFrequency(const std::vector<std::int16_t>& ASignal, double AOffsetHz)
{
    constexpr int KTaps = 255;
    constexpr int KDelay = KTaps / 2;
    std::vector<double> h(KTaps, 0.0);
    for (int n = 0; n < KTaps; ++n) {
        const int k = n - KDelay;
        if (k % 2 == 0)
            continue;
        const double w = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * n / (KTaps - 1));
        h[std::size_t(n)] = 2.0 / (std::numbers::pi * k) * w;
    }
    const auto at = [&](long i) { return i >= 0 && i < long(ASignal.size()) ? double(ASignal[std::size_t(i)]) : 0.0; };
    std::vector<std::int16_t> out(ASignal.size());
    for (long i = 0; i < long(ASignal.size()); ++i) {
        double q = 0;
        for (int n = 0; n < KTaps; ++n)
            if (h[std::size_t(n)] != 0)
                q += h[std::size_t(n)] * at(i - n + KDelay);
        const double re = at(i);
        const double ph = 2 * std::numbers::pi * AOffsetHz * double(i) / KSampleRate;
        out[std::size_t(i)] = ToSample(re * std::cos(ph) - q * std::sin(ph));
    }
    return out;
}

} // namespace Support::NoiseChannel
