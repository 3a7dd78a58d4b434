/*
 * Runs FFTW transforms through plans and aligned work arrays that each object owns. TFftw gives
 * the double and float interfaces one set of names, so both transform classes are written once as
 * templates. Construction checks the size, then allocates and plans under GPlannerLock;
 * destruction frees under the same lock. Forward and Inverse check the span lengths, settle
 * whether the caller's array or a work array serves each side, execute the stored plan and copy
 * the result out if needed. The work arrays carry nothing between calls, but two simultaneous
 * calls on one object could overwrite each other's data.
 */
#include "Dsp.Fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace Dsp::Fft {

namespace {

// FFTW's planner keeps process-wide tables, so every call that plans, frees a plan or
// allocates through FFTW holds this one lock; executing a plan needs none.
std::mutex GPlannerLock;

unsigned FlagsOf(TPlanEffort AEffort)
{
    return AEffort == TPlanEffort::Measure ? FFTW_MEASURE : FFTW_ESTIMATE;
}

// Declared without a body, so a scalar type other than the two specialised below does not compile.
template <typename T>
struct TFftw;

template <>
struct TFftw<double>
{
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static void* Malloc(std::size_t ABytes) { return fftw_malloc(ABytes); }
    static void Free(void* AP) { fftw_free(AP); }
    // The casts only satisfy FFTW's non-const parameter; the address is inspected, not written
    // through.
    static int AlignmentOf(const void* AP) { return fftw_alignment_of(const_cast<double*>(static_cast<const double*>(AP))); }
    static Plan Dft(int AN, Complex* AIn, Complex* AOut, int ASign, unsigned AFlags)
    {
        return fftw_plan_dft_1d(AN, AIn, AOut, ASign, AFlags);
    }
    static Plan R2c(int AN, double* AIn, Complex* AOut, unsigned AFlags) { return fftw_plan_dft_r2c_1d(AN, AIn, AOut, AFlags); }
    static Plan C2r(int AN, Complex* AIn, double* AOut, unsigned AFlags) { return fftw_plan_dft_c2r_1d(AN, AIn, AOut, AFlags); }
    static void ExecDft(Plan AP, Complex* AIn, Complex* AOut) { fftw_execute_dft(AP, AIn, AOut); }
    static void ExecR2c(Plan AP, double* AIn, Complex* AOut) { fftw_execute_dft_r2c(AP, AIn, AOut); }
    static void ExecC2r(Plan AP, Complex* AIn, double* AOut) { fftw_execute_dft_c2r(AP, AIn, AOut); }
    static void Destroy(Plan AP) { fftw_destroy_plan(AP); }
};

// Single precision has its own plan type in FFTW, so a plan made here must be run and destroyed by
// fftwf_ calls. The member names have to match the double version, because the templates below
// reach both through them.
template <>
struct TFftw<float>
{
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static void* Malloc(std::size_t ABytes) { return fftwf_malloc(ABytes); }
    static void Free(void* AP) { fftwf_free(AP); }
    static int AlignmentOf(const void* AP) { return fftwf_alignment_of(const_cast<float*>(static_cast<const float*>(AP))); }
    static Plan Dft(int AN, Complex* AIn, Complex* AOut, int ASign, unsigned AFlags)
    {
        return fftwf_plan_dft_1d(AN, AIn, AOut, ASign, AFlags);
    }
    static Plan R2c(int AN, float* AIn, Complex* AOut, unsigned AFlags) { return fftwf_plan_dft_r2c_1d(AN, AIn, AOut, AFlags); }
    static Plan C2r(int AN, Complex* AIn, float* AOut, unsigned AFlags) { return fftwf_plan_dft_c2r_1d(AN, AIn, AOut, AFlags); }
    static void ExecDft(Plan AP, Complex* AIn, Complex* AOut) { fftwf_execute_dft(AP, AIn, AOut); }
    static void ExecR2c(Plan AP, float* AIn, Complex* AOut) { fftwf_execute_dft_r2c(AP, AIn, AOut); }
    static void ExecC2r(Plan AP, Complex* AIn, float* AOut) { fftwf_execute_dft_c2r(AP, AIn, AOut); }
    static void Destroy(Plan AP) { fftwf_destroy_plan(AP); }
};

int CheckedSize(std::size_t ASize)
{
    // The upper bound of 2^30 (1073741824), itself accepted, keeps the conversion to FFTW's int
    // sizes from overflowing.
    if (ASize == 0 || ASize > std::size_t(1) << 30)
        throw std::invalid_argument("FFT size out of range");
    return int(ASize);
}

void CheckLength(std::size_t AHave, std::size_t ANeed)
{
    if (AHave < ANeed)
        throw std::invalid_argument("FFT array shorter than the transform");
}

template <typename T>
using TCx = std::complex<T>;

template <typename T>
typename TFftw<T>::Complex* AsFftw(TCx<T>* AP)
{
    // std::complex<T> is guaranteed to be laid out as two consecutive T, real part first, like
    // FFTW's complex type, so no copy is needed.
    return reinterpret_cast<typename TFftw<T>::Complex*>(AP);
}

} // namespace

// ---------------------------------------------------------------- complex

template <typename T>
struct TComplexFft<T>::TState
{
    using F = TFftw<T>;
    TCx<T>* In = nullptr;
    TCx<T>* Out = nullptr;
    typename F::Plan ForwardPlan = nullptr;
    typename F::Plan InversePlan = nullptr;
    int Alignment = 0;

    TState(int AN, TPlanEffort AEffort)
    {
        std::lock_guard lock(GPlannerLock);
        In = static_cast<TCx<T>*>(F::Malloc(sizeof(TCx<T>) * std::size_t(AN)));
        Out = static_cast<TCx<T>*>(F::Malloc(sizeof(TCx<T>) * std::size_t(AN)));
        if (In && Out)
        {
            // Planning with FFTW_MEASURE overwrites the arrays it is given, so the plans are made
            // on the work arrays before these hold any data.
            ForwardPlan = F::Dft(AN, AsFftw<T>(In), AsFftw<T>(Out), FFTW_FORWARD, FlagsOf(AEffort));
            InversePlan = F::Dft(AN, AsFftw<T>(In), AsFftw<T>(Out), FFTW_BACKWARD, FlagsOf(AEffort));
        }
        // FFTW lets a plan run on new arrays only if they are aligned like those it was planned
        // on. In and Out come from the same allocator, so one value stands for both.
        Alignment = In ? F::AlignmentOf(In) : 0;
        if (!ForwardPlan || !InversePlan)
        {
            // A constructor that throws gets no destructor call, so the partial state is freed
            // here. The lock is already held and std::mutex is not recursive, hence the variant
            // that does not lock.
            ReleaseLocked();
            throw std::runtime_error("FFTW could not plan the transform");
        }
    }
    ~TState()
    {
        std::lock_guard lock(GPlannerLock);
        ReleaseLocked();
    }
    // The caller must hold GPlannerLock. Either plan may be null when planning failed, so each is
    // tested before it is destroyed.
    void ReleaseLocked()
    {
        if (ForwardPlan)
            F::Destroy(ForwardPlan);
        if (InversePlan)
            F::Destroy(InversePlan);
        F::Free(In);
        F::Free(Out);
        ForwardPlan = InversePlan = nullptr;
        In = Out = nullptr;
    }

    // Serves both directions; the plan alone decides which. If neither array suits the plan, the
    // data goes from AIn through In and Out to AOut. The const_cast does not lead to writes into
    // AIn, because an out-of-place complex transform preserves its input.
    void Run(typename F::Plan APlan, std::size_t AN, std::span<const TCx<T>> AIn, std::span<TCx<T>> AOut)
    {
        CheckLength(AIn.size(), AN);
        CheckLength(AOut.size(), AN);
        const TCx<T>* src = AIn.data();
        TCx<T>* dst = AOut.data();
        // The plans are out of place on arrays of one alignment; anything else is
        // copied through the work arrays.
        TCx<T>* in = const_cast<TCx<T>*>(src);
        // An in-place call needs the copy even when aligned, since a plan made for distinct arrays
        // must be executed on distinct arrays. The output can then still go straight to dst.
        if (src == dst || F::AlignmentOf(src) != Alignment)
        {
            std::copy_n(src, AN, In);
            in = In;
        }
        TCx<T>* out = F::AlignmentOf(dst) == Alignment ? dst : Out;
        F::ExecDft(APlan, AsFftw<T>(in), AsFftw<T>(out));
        if (out != dst)
            std::copy_n(out, AN, dst);
    }
};

// CheckedSize is evaluated before TState is built, so a bad size throws before any lock is taken
// or memory allocated.
template <typename T>
TComplexFft<T>::TComplexFft(std::size_t ASize, TPlanEffort AEffort)
    : FSize(ASize), FState(std::make_unique<TState>(CheckedSize(ASize), AEffort))
{
}

// Defaulted here because destroying the unique_ptr needs the complete TState.
template <typename T>
TComplexFft<T>::~TComplexFft() = default;
// FState is moved but FSize is only copied: a moved-from object still reports its size, yet may
// only be destroyed or assigned to.
template <typename T>
TComplexFft<T>::TComplexFft(TComplexFft&&) noexcept = default;
// A state already held is destroyed, which takes GPlannerLock, so an assignment can wait for
// another thread's planning.
template <typename T>
TComplexFft<T>& TComplexFft<T>::operator=(TComplexFft&&) noexcept = default;

template <typename T>
void TComplexFft<T>::Forward(std::span<const std::complex<T>> AIn, std::span<std::complex<T>> AOut)
{
    FState->Run(FState->ForwardPlan, FSize, AIn, AOut);
}

template <typename T>
void TComplexFft<T>::Inverse(std::span<const std::complex<T>> AIn, std::span<std::complex<T>> AOut)
{
    FState->Run(FState->InversePlan, FSize, AIn, AOut);
}

// ---------------------------------------------------------------- real

template <typename T>
struct TRealFft<T>::TState
{
    using F = TFftw<T>;
    T* Real = nullptr;
    TCx<T>* Spec = nullptr;
    typename F::Plan ForwardPlan = nullptr;
    typename F::Plan InversePlan = nullptr;
    int RealAlignment = 0;
    int SpecAlignment = 0;

    TState(int AN, TPlanEffort AEffort)
    {
        std::lock_guard lock(GPlannerLock);
        Real = static_cast<T*>(F::Malloc(sizeof(T) * std::size_t(AN)));
        // Integer division gives the bin count for both parities: 5 bins for AN = 8, 4 bins for AN
        // = 7.
        Spec = static_cast<TCx<T>*>(F::Malloc(sizeof(TCx<T>) * std::size_t(AN / 2 + 1)));
        if (Real && Spec)
        {
            ForwardPlan = F::R2c(AN, Real, AsFftw<T>(Spec), FlagsOf(AEffort));
            InversePlan = F::C2r(AN, AsFftw<T>(Spec), Real, FlagsOf(AEffort));
        }
        // Each side keeps its own alignment, as real and complex arrays swap roles between the two
        // directions.
        RealAlignment = Real ? F::AlignmentOf(Real) : 0;
        SpecAlignment = Spec ? F::AlignmentOf(Spec) : 0;
        if (!ForwardPlan || !InversePlan)
        {
            ReleaseLocked();
            throw std::runtime_error("FFTW could not plan the transform");
        }
    }
    ~TState()
    {
        std::lock_guard lock(GPlannerLock);
        ReleaseLocked();
    }
    void ReleaseLocked()
    {
        if (ForwardPlan)
            F::Destroy(ForwardPlan);
        if (InversePlan)
            F::Destroy(InversePlan);
        F::Free(Real);
        F::Free(Spec);
        ForwardPlan = InversePlan = nullptr;
        Real = nullptr;
        Spec = nullptr;
    }
};

template <typename T>
TRealFft<T>::TRealFft(std::size_t ASize, TPlanEffort AEffort)
    : FSize(ASize), FState(std::make_unique<TState>(CheckedSize(ASize), AEffort))
{
}

template <typename T>
TRealFft<T>::~TRealFft() = default;
template <typename T>
TRealFft<T>::TRealFft(TRealFft&&) noexcept = default;
template <typename T>
TRealFft<T>& TRealFft<T>::operator=(TRealFft&&) noexcept = default;

// Either side falls back to its work array independently of the other. The plan is out of place,
// so AIn and AOut must not share memory; it leaves AIn unchanged, which is what permits the
// const_cast.
template <typename T>
void TRealFft<T>::Forward(std::span<const T> AIn, std::span<std::complex<T>> AOut)
{
    using F = TFftw<T>;
    TState& s = *FState;
    const std::size_t bins = Bins();
    CheckLength(AIn.size(), FSize);
    CheckLength(AOut.size(), bins);
    T* in = const_cast<T*>(AIn.data());
    if (F::AlignmentOf(in) != s.RealAlignment)
    {
        std::copy_n(AIn.data(), FSize, s.Real);
        in = s.Real;
    }
    TCx<T>* out = F::AlignmentOf(AOut.data()) == s.SpecAlignment ? AOut.data() : s.Spec;
    F::ExecR2c(s.ForwardPlan, in, AsFftw<T>(out));
    if (out != AOut.data())
        std::copy_n(out, bins, AOut.data());
}

template <typename T>
void TRealFft<T>::Inverse(std::span<const std::complex<T>> AIn, std::span<T> AOut)
{
    using F = TFftw<T>;
    TState& s = *FState;
    CheckLength(AIn.size(), Bins());
    CheckLength(AOut.size(), FSize);
    // The complex-to-real transform overwrites its input: it always runs on a copy.
    std::copy_n(AIn.data(), Bins(), s.Spec);
    // Real serves as the output buffer here, while in Forward it holds the input.
    T* out = F::AlignmentOf(AOut.data()) == s.RealAlignment ? AOut.data() : s.Real;
    F::ExecC2r(s.InversePlan, AsFftw<T>(s.Spec), out);
    if (out != AOut.data())
        std::copy_n(out, FSize, AOut.data());
}

// The member definitions are visible only here, so these four instantiations, matching the extern
// declarations in the header, are what other sources link against.
template class TComplexFft<float>;
template class TComplexFft<double>;
template class TRealFft<float>;
template class TRealFft<double>;

} // namespace Dsp::Fft
