/*
 * Computes single DFT bins in two ways. Bin runs a real second-order recursion over a whole block
 * and forms the complex result only at the end. TSlidingDft keeps a ring of recent samples and
 * adjusts its last value on each Push, with a periodic full sum over the ring.
 */
#include "Dsp.Goertzel.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace Dsp::Goertzel {

template <typename T>
std::complex<double> Bin(std::span<const T> AX, double ABin)
{
    const std::size_t n = AX.size();
    if (n == 0)
        return {};
    const double w = 2 * std::numbers::pi * ABin / double(n);
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (const T x : AX)
    {
        const double s = double(x) + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // One more step with no input: s(N) - e^(-jw)·s(N-1) = e^(jwN)·X; the turn back
    // matters only for a fractional bin.
    const double s = coeff * s1 - s2;
    // This is s - e^(-jw)·s1, written out in real and imaginary parts.
    const std::complex<double> y(s - std::cos(w) * s1, std::sin(w) * s1);
    return y * std::polar(1.0, -w * double(n));
}

template std::complex<double> Bin<float>(std::span<const float>, double);
template std::complex<double> Bin<double>(std::span<const double>, double);

} // namespace Dsp::Goertzel

namespace Dsp {

TSlidingDft::TSlidingDft(std::size_t ALength, std::size_t ABin) : FBin(ABin)
{
    if (ALength == 0 || ABin >= ALength)
        throw std::invalid_argument("sliding DFT: no length or bin outside it");
    FWindow.assign(ALength, 0.0);
    FRotate = std::polar(1.0, 2 * std::numbers::pi * double(ABin) / double(ALength));
}

std::complex<double> TSlidingDft::Push(double AX)
{
    const double oldest = FWindow[FPos];
    FWindow[FPos] = AX;
    // After the advance FPos again marks the oldest sample, the next one to be replaced.
    FPos = FPos + 1 == FWindow.size() ? 0 : FPos + 1;
    // For a length of 4, three pushes take the short update and the fourth the full sum.
    if (++FSinceExact < FWindow.size())
    {
        // The oldest sample has weight 1, and so does the new one, since e^(-jwN) = 1 for a whole
        // bin. The rotation then moves all samples one place earlier.
        FValue = (FValue - oldest + AX) * FRotate;
        return FValue;
    }
    FSinceExact = 0;
    // The ring read from FPos is the window oldest first.
    const double w = -2 * std::numbers::pi * double(FBin) / double(FWindow.size());
    std::complex<double> sum;
    for (std::size_t m = 0; m < FWindow.size(); ++m)
        sum += FWindow[(FPos + m) % FWindow.size()] * std::polar(1.0, w * double(m));
    FValue = sum;
    return FValue;
}

void TSlidingDft::Reset()
{
    std::fill(FWindow.begin(), FWindow.end(), 0.0);
    FPos = 0;
    FSinceExact = 0;
    FValue = {};
}

} // namespace Dsp
