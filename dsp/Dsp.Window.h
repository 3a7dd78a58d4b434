#pragma once
// Analysis windows as sums of cosines: w[i] = a0 - a1·cos(x) + a2·cos(2x) - a3·cos(3x),
// x = 2πi/D. A symmetric window (D = N - 1) is for a frame looked at alone (filter
// design, one spectrum); a periodic one (D = N) tiles at 50 % overlap and is the
// length-N start of a window of N + 1 points.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace Dsp::Window {

enum class TWindowKind
{
    Hann,
    Hamming,
    BlackmanHarris, // four terms, sidelobes below -92 dB
};

enum class TWindowSymmetry
{
    Symmetric,
    Periodic,
};

// Value i of an N-point window; a window of one point is 1.
inline double ValueAt(TWindowKind AKind, std::size_t AIndex, std::size_t ALength, TWindowSymmetry ASymmetry)
{
    const std::size_t d = ASymmetry == TWindowSymmetry::Symmetric ? ALength - 1 : ALength;
    if (d == 0)
        return 1;
    const double x = 2 * std::numbers::pi * double(AIndex) / double(d);
    switch (AKind)
    {
    case TWindowKind::Hann: return 0.5 - 0.5 * std::cos(x);
    case TWindowKind::Hamming: return 0.54 - 0.46 * std::cos(x);
    case TWindowKind::BlackmanHarris:
        return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    }
    return 1;
}

// Fills all of AOut with the window of its length.
template <typename T>
void Fill(std::span<T> AOut, TWindowKind AKind, TWindowSymmetry ASymmetry)
{
    for (std::size_t i = 0; i < AOut.size(); ++i)
        AOut[i] = T(ValueAt(AKind, i, AOut.size(), ASymmetry));
}

inline std::vector<double> Make(TWindowKind AKind, std::size_t ALength, TWindowSymmetry ASymmetry)
{
    std::vector<double> w(ALength);
    Fill<double>(w, AKind, ASymmetry);
    return w;
}

} // namespace Dsp::Window
