#pragma once

// Signals and channels for the RADE kernel tests: seeded random values, white
// noise at a chosen Es/N0, and the transmitter's end-of-over frame built from
// the OFDM record.

#include "rade_ofdm.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace RadeTest {

using Samples = std::vector<RADE_COMP>;

inline std::vector<float> RandomLatents(std::mt19937& rng, float sigma)
{
    std::normal_distribution<float> n(0.0f, sigma);
    std::vector<float> v(RADE_NLATENTS);
    for (float& x : v)
        x = n(rng);
    return v;
}

// Unit-variance complex Gaussian values, both parts of variance 1.
inline void FillGaussian(RADE_COMP* x, int n, std::mt19937& rng)
{
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        x[i] = {g(rng), g(rng)};
}

// Mean power per sample.
inline double Power(const RADE_COMP* x, int n)
{
    double p = 0.0;
    for (int i = 0; i < n; ++i)
        p += double(x[i].real) * x[i].real + double(x[i].imag) * x[i].imag;
    return p / n;
}

// Complex white noise for an Es/N0 (dB) measured in the 1500 Hz the carriers
// occupy: Es/N0 = P M / (Nc sigma^2), P the signal's mean power per sample.
inline void AddNoise(RADE_COMP* x, int n, double signal_power, double esn0_db, std::mt19937& rng)
{
    const double sigma2 = signal_power * RADE_M / (RADE_NC * std::pow(10.0, esn0_db / 10.0));
    std::normal_distribution<double> g(0.0, std::sqrt(sigma2 / 2.0));
    for (int i = 0; i < n; ++i) {
        x[i].real += float(g(rng));
        x[i].imag += float(g(rng));
    }
}

inline void Rotate(RADE_COMP* x, int n, double phase)
{
    const RADE_COMP r{float(std::cos(phase)), float(std::sin(phase))};
    for (int i = 0; i < n; ++i)
        x[i] = x[i] * r;
}

// Pearson correlation of two float sequences.
inline double Correlation(const float* a, const float* b, int n)
{
    double ma = 0, mb = 0;
    for (int i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (int i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// The transmitter's end-of-over frame: the template with the 90 payload values
// in symbols 2..4, each symbol transformed, scaled by the pilot gain, limited
// (bottleneck 3) and prefixed.
inline Samples EooFrame(const rade_ofdm& ofdm, const float* payload)
{
    int n = 0;
    const RADE_COMP* tpl = rade_ofdm_get_eoo(&ofdm, &n);
    Samples out(tpl, tpl + n);
    for (int i = 0; i < 3; ++i) {
        RADE_COMP X[RADE_NC];
        for (int k = 0; k < RADE_NC; ++k)
            X[k] = {payload[2 * (RADE_NC * i + k)], payload[2 * (RADE_NC * i + k) + 1]};
        RADE_COMP x[RADE_M];
        rade_ofdm_idft(&ofdm, x, X);
        for (RADE_COMP& v : x)
            v = ofdm.pilot_gain * v;
        if (ofdm.bottleneck == 3)
            rade_ofdm_limit(x, RADE_M);
        rade_ofdm_insert_cp(&ofdm, out.data() + RADE_NSYM * (i + 2), x);
    }
    return out;
}

} // namespace RadeTest
