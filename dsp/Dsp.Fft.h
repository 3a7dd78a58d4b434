#pragma once
// Discrete Fourier transforms over FFTW, in float and double.
//
// Unnormalised, like FFTW: Forward gives X[k] = sum x[n]·e^(-2πi·nk/N), Inverse gives
// sum X[k]·e^(+2πi·nk/N), so Inverse(Forward(x)) is N·x. Any size N >= 1 works; powers
// of two and products of small primes are fastest.
//
// An object plans its transforms once, for its size, when it is made, and owns aligned
// work arrays: a call neither plans nor allocates. Arrays of the caller that are
// aligned like FFTW's own (those of std::vector are) are transformed directly, others
// go through the work arrays.
//
// Threads: objects may be made and destroyed on any thread at once; making and
// destroying take one process-wide lock (FFTW's planner is not thread-safe) for the
// planning only, and Measure plans can hold it for a while. Forward and Inverse take no
// lock; one object is used by one thread at a time.
#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace Dsp::Fft {

enum class TPlanEffort
{
    Estimate, // plans at once from FFTW's heuristics
    Measure,  // times candidate plans when made (tens of ms for large sizes), runs faster
};

template <typename T>
class TComplexFft
{
public:
    // Throws std::invalid_argument for size 0.
    explicit TComplexFft(std::size_t ASize, TPlanEffort AEffort = TPlanEffort::Estimate);
    ~TComplexFft();
    TComplexFft(TComplexFft&&) noexcept;
    TComplexFft& operator=(TComplexFft&&) noexcept;
    TComplexFft(const TComplexFft&) = delete;
    TComplexFft& operator=(const TComplexFft&) = delete;

    std::size_t Size() const { return FSize; }

    // The first Size() values of AIn to the first Size() of AOut. The two may be the
    // same array but must not overlap otherwise. Throws std::invalid_argument when
    // either holds fewer than Size() values.
    void Forward(std::span<const std::complex<T>> AIn, std::span<std::complex<T>> AOut);
    void Inverse(std::span<const std::complex<T>> AIn, std::span<std::complex<T>> AOut);

    struct TState;

private:
    std::size_t FSize = 0;
    std::unique_ptr<TState> FState;
};

// Real signals: N real values to the N/2 + 1 bins 0..N/2 of non-negative frequency
// (the others are their complex conjugates) and back.
template <typename T>
class TRealFft
{
public:
    explicit TRealFft(std::size_t ASize, TPlanEffort AEffort = TPlanEffort::Estimate);
    ~TRealFft();
    TRealFft(TRealFft&&) noexcept;
    TRealFft& operator=(TRealFft&&) noexcept;
    TRealFft(const TRealFft&) = delete;
    TRealFft& operator=(const TRealFft&) = delete;

    std::size_t Size() const { return FSize; }
    std::size_t Bins() const { return FSize / 2 + 1; }

    // Size() samples of AIn to Bins() bins of AOut.
    void Forward(std::span<const T> AIn, std::span<std::complex<T>> AOut);
    // Bins() bins of AIn to Size() samples of AOut; AIn is left as it was. The
    // imaginary parts of bin 0 and (for even sizes) of bin N/2 are taken as zero.
    void Inverse(std::span<const std::complex<T>> AIn, std::span<T> AOut);

    struct TState;

private:
    std::size_t FSize = 0;
    std::unique_ptr<TState> FState;
};

extern template class TComplexFft<float>;
extern template class TComplexFft<double>;
extern template class TRealFft<float>;
extern template class TRealFft<double>;

} // namespace Dsp::Fft
