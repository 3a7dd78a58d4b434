/*
 * Turns a corner or centre frequency, a Q and a gain in dB into the five coefficients of a
 * second-order section, and computes the gain of a section loaded with them. Each design takes
 * cosine and sine from AnglesOf, forms six raw terms and passes them through Normalised, which
 * makes the leading denominator term 1. The designs share no state; their result reaches a filter
 * through TBiquad::Set.
 */
#include "Dsp.Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Dsp::Biquad {

namespace {

struct TAngles
{
    double C, S;
};

TAngles AnglesOf(double AFs, double AFc)
{
    const double w0 = 2 * std::numbers::pi * AFc / AFs;
    return {std::cos(w0), std::sin(w0)};
}

TCoefficients Normalised(double b0, double b1, double b2, double a0, double a1, double a2)
{
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

} // namespace

TCoefficients LowPass(double AFs, double AFc, double AQ)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    // A larger AQ makes alpha smaller, which brings A2 = (1 - alpha) / (1 + alpha) closer to 1 and
    // the poles closer to the unit circle.
    const double alpha = s / (2 * AQ);
    return Normalised((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

TCoefficients HighPass(double AFs, double AFc, double AQ)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    const double alpha = s / (2 * AQ);
    return Normalised((1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

TCoefficients BandPass(double AFs, double AFc, double AQ)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    const double alpha = s / (2 * AQ);
    return Normalised(alpha, 0, -alpha, 1 + alpha, -2 * c, 1 - alpha);
}

TCoefficients Notch(double AFs, double AFc, double AQ)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    const double alpha = s / (2 * AQ);
    return Normalised(1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha);
}

TCoefficients Peaking(double AFs, double AFc, double AGainDb, double AQ)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    // Dividing by 40 leaves half of the gain to the numerator and half to the denominator: at AFc
    // the ratio of alpha * A to alpha / A is A². For 12 dB, A is about 2 and the amplitude gain
    // about 4.
    const double A = std::pow(10.0, AGainDb / 40);
    const double alpha = s / (2 * AQ);
    return Normalised(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

TCoefficients LowShelf(double AFs, double AFc, double AGainDb)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    const double A = std::pow(10.0, AGainDb / 40);
    const double beta = 2 * std::sqrt(A) * s / std::sqrt(2.0);
    // At 0 Hz numerator and denominator sum to 4A²(1 - c) and 4(1 - c), a gain of A²; at AFs/2
    // both come to 4A(1 + c), a gain of 1.
    return Normalised(A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c),
                      A * ((A + 1) - (A - 1) * c - beta), (A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c),
                      (A + 1) + (A - 1) * c - beta);
}

TCoefficients HighShelf(double AFs, double AFc, double AGainDb)
{
    const auto [c, s] = AnglesOf(AFs, AFc);
    const double A = std::pow(10.0, AGainDb / 40);
    const double beta = 2 * std::sqrt(A) * s / std::sqrt(2.0);
    return Normalised(A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c),
                      A * ((A + 1) + (A - 1) * c - beta), (A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c),
                      (A + 1) - (A - 1) * c - beta);
}

} // namespace Dsp::Biquad

namespace Dsp {

double TBiquad::MagnitudeSquaredAt(double AFs, double AFreqHz) const
{
    const double w = 2 * std::numbers::pi * AFreqHz / AFs;
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    // H(e^jw) with e^(-jw) = c1 - j·s1.
    const double nRe = B0 + B1 * c1 + B2 * c2;
    const double nIm = -(B1 * s1 + B2 * s2);
    const double dRe = 1 + A1 * c1 + A2 * c2;
    const double dIm = -(A1 * s1 + A2 * s2);
    // The floor keeps the quotient finite where the denominator vanishes, at a pole on the unit
    // circle.
    return (nRe * nRe + nIm * nIm) / std::max(1e-15, dRe * dRe + dIm * dIm);
}

} // namespace Dsp
