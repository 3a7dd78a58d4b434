#pragma once
// Single DFT bins: the Goertzel recursion over a block, and a sliding DFT that
// gives one bin of the last N samples after every sample.
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace Dsp::Goertzel {

// sum x[n]·e^(-2πi·ABin·n/N) over the N = AX.size() samples, the DFT's bin ABin
// (which may be fractional). Unnormalised, like the FFT.
template <typename T>
std::complex<double> Bin(std::span<const T> AX, double ABin);

extern template std::complex<double> Bin<float>(std::span<const float>, double);
extern template std::complex<double> Bin<double>(std::span<const double>, double);

} // namespace Dsp::Goertzel

namespace Dsp {

// Bin ABin (whole, 0 <= ABin < N) of the last N samples, oldest first, updated in
// O(1) a sample; every N samples it is computed afresh from the window, so rounding
// never accumulates.
class TSlidingDft
{
public:
    // Throws std::invalid_argument for N = 0 or a bin outside 0 .. N-1.
    TSlidingDft(std::size_t ALength, std::size_t ABin);

    // Takes one sample and returns the bin of the window ending with it (before N
    // samples came in, the missing ones count as zero).
    std::complex<double> Push(double AX);
    std::complex<double> Value() const { return FValue; }
    void Reset();

private:
    std::size_t FBin;
    std::vector<double> FWindow; // ring, oldest at FPos
    std::size_t FPos = 0;
    std::size_t FSinceExact = 0;
    std::complex<double> FRotate;
    std::complex<double> FValue;
};

} // namespace Dsp
