// The FFT wrapper against a direct DFT in long double, its round trip and energy,
// real against complex, arrays the plans were not made for, and objects made and
// run on several threads at once.
#include "Dsp.Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Dsp::Fft;

namespace {

using cd = std::complex<double>;

// Complex noise with both parts between -1 and 1, repeatable through the seed. The braces fix the
// order of the two draws, real part first.
std::vector<cd> RandomSignal(std::size_t AN, unsigned ASeed)
{
    std::mt19937 gen(ASeed);
    std::uniform_real_distribution<double> d(-1, 1);
    std::vector<cd> x(AN);
    for (cd& v : x)
        v = {d(gen), d(gen)};
    return x;
}

// The definition in long double, with the angles reduced exactly (n·k mod N) into
// one table of the N roots of unity.
std::vector<cd> DirectDft(const std::vector<cd>& AX, int ASign)
{
    const std::size_t n = AX.size();
    std::vector<long double> c(n), s(n);
    for (std::size_t j = 0; j < n; ++j)
    {
        // ASign is -1 for the forward transform and +1 for the inverse. Neither result is scaled
        // by 1/N.
        const long double a = ASign * 2 * std::numbers::pi_v<long double> * j / n;
        c[j] = std::cos(a), s[j] = std::sin(a);
    }
    std::vector<cd> out(n);
    // N squared steps, about 16.8 million at N = 4096, so much larger sizes would make the tests
    // slow.
    for (std::size_t k = 0; k < n; ++k)
    {
        long double re = 0, im = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            // For N = 1000 and i = k = 999 the product 998001 reduces to 1. Taking the sine of the
            // unreduced angle, hundreds of whole turns, would cost digits.
            const std::size_t j = (i * k) % n;
            // The complex product is written out so that the sums stay in long double and are
            // rounded to double only once, when stored.
            re += AX[i].real() * c[j] - AX[i].imag() * s[j];
            im += AX[i].real() * s[j] + AX[i].imag() * c[j];
        }
        out[k] = {double(re), double(im)};
    }
    return out;
}

// Largest error relative to the largest value of the reference.
template <typename C>
double MaxRelativeError(const std::vector<C>& AGot, const std::vector<cd>& AWant)
{
    // One scale serves all bins, since a bin that is nearly zero would turn harmless rounding into
    // a huge ratio. AGot must hold at least as many values as AWant.
    double err = 0, scale = 0;
    for (std::size_t i = 0; i < AWant.size(); ++i)
    {
        err = std::max(err, std::abs(cd(AGot[i]) - AWant[i]));
        scale = std::max(scale, std::abs(AWant[i]));
    }
    // The tiny floor avoids 0 / 0 when the reference is zero throughout.
    return err / std::max(scale, 1e-300);
}

// A single sample, small primes, powers of two and the mixed 1000 = 8 * 125. Odd and even lengths
// both matter to the real transform, whose bin count is n / 2 + 1: 3 for N = 5, 9 for N = 16.
constexpr std::size_t KSizes[] = {1, 2, 3, 5, 16, 1000, 1024, 4096};

} // namespace

TEST(DspFft, ComplexTransformsMatchTheDirectDftInDoubleAndFloat)
{
    for (const std::size_t n : KSizes)
    {
        const std::vector<cd> x = RandomSignal(n, unsigned(n));
        const std::vector<cd> fwd = DirectDft(x, -1);
        // The inverse is run on the signal itself, not on its spectrum, so its sign and missing
        // scale are checked on their own and cannot cancel against an error in the forward
        // transform.
        const std::vector<cd> inv = DirectDft(x, +1);

        TComplexFft<double> d(n);
        std::vector<cd> out(n);
        d.Forward(x, out);
        EXPECT_LE(MaxRelativeError(out, fwd), 1e-9) << "double forward, N = " << n;
        d.Inverse(x, out);
        EXPECT_LE(MaxRelativeError(out, inv), 1e-9) << "double inverse, N = " << n;

        // Rounded to float, while the reference comes from the unrounded values. The wider 1e-4
        // covers that difference too.
        const std::vector<std::complex<float>> xf(x.begin(), x.end());
        std::vector<std::complex<float>> outf(n);
        TComplexFft<float> f(n);
        f.Forward(xf, outf);
        EXPECT_LE(MaxRelativeError(outf, fwd), 1e-4) << "float forward, N = " << n;
        f.Inverse(xf, outf);
        EXPECT_LE(MaxRelativeError(outf, inv), 1e-4) << "float inverse, N = " << n;
    }
}

TEST(DspFft, RealTransformsMatchTheComplexOnesAndTheDft)
{
    for (const std::size_t n : KSizes)
    {
        std::vector<cd> x = RandomSignal(n, unsigned(n) + 99);
        std::vector<double> real(n);
        // The left side of the comma runs first, so the real part is saved before x[i] is replaced
        // by it with a zero imaginary part. Both kinds of transform then see the same signal.
        for (std::size_t i = 0; i < n; ++i)
            real[i] = x[i].real(), x[i] = real[i];
        const std::vector<cd> want = DirectDft(x, -1);
        // For real input bin N - k is the conjugate of bin k, so the first n / 2 + 1 bins hold
        // everything.
        const std::vector<cd> half(want.begin(), want.begin() + std::ptrdiff_t(n / 2 + 1));

        TRealFft<double> d(n);
        ASSERT_EQ(d.Bins(), n / 2 + 1);
        std::vector<cd> bins(d.Bins());
        d.Forward(real, bins);
        EXPECT_LE(MaxRelativeError(bins, half), 1e-9) << "N = " << n;

        TComplexFft<double> c(n);
        std::vector<cd> full(n);
        c.Forward(x, full);
        // Tighter than the check against the direct DFT, as both sides come from the library in
        // double precision.
        EXPECT_LE(MaxRelativeError(bins, std::vector<cd>(full.begin(), full.begin() + std::ptrdiff_t(d.Bins()))), 1e-12)
            << "N = " << n;

        TRealFft<float> f(n);
        const std::vector<float> realf(real.begin(), real.end());
        std::vector<std::complex<float>> binsf(f.Bins());
        f.Forward(realf, binsf);
        EXPECT_LE(MaxRelativeError(binsf, half), 1e-4) << "float, N = " << n;
    }
}

TEST(DspFft, RoundTripsGiveNTimesTheInputAndParsevalHolds)
{
    for (const std::size_t n : KSizes)
    {
        const std::vector<cd> x = RandomSignal(n, 7 * unsigned(n));
        TComplexFft<double> c(n);
        std::vector<cd> spec(n), back(n);
        c.Forward(x, spec);
        // Forward and inverse together multiply by N, which is why the result is divided by n
        // before it is compared.
        c.Inverse(spec, back);
        double energy = 0, specEnergy = 0, err = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            err = std::max(err, std::abs(back[i] / double(n) - x[i]));
            energy += std::norm(x[i]);
            // Parseval for an unscaled transform: the squared magnitudes of the spectrum add up to
            // N times those of the signal.
            specEnergy += std::norm(spec[i]);
        }
        EXPECT_LE(err, 1e-12) << "N = " << n;
        EXPECT_NEAR(specEnergy / double(n), energy, 1e-10 * energy) << "N = " << n;

        std::vector<float> real(n);
        for (std::size_t i = 0; i < n; ++i)
            real[i] = float(x[i].real());
        // The comparison at the end uses this copy, so it does not depend on what the transforms
        // do to their arrays.
        const std::vector<float> kept = real;
        TRealFft<float> r(n);
        std::vector<std::complex<float>> bins(r.Bins());
        r.Forward(real, bins);
        // FFTW's complex-to-real transforms may overwrite their input unless told to preserve it.
        // Comparing with this copy catches that.
        const std::vector<std::complex<float>> binsKept = bins;
        std::vector<float> realBack(n);
        r.Inverse(bins, realBack);
        EXPECT_EQ(bins, binsKept) << "the inverse leaves its input, N = " << n;
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR(realBack[i] / float(n), kept[i], 1e-5f) << "N = " << n << " at " << i;
    }
}

TEST(DspFft, InPlaceAndMisalignedArraysGiveTheSameResult)
{
    const std::size_t n = 1024;
    const std::vector<cd> x = RandomSignal(n, 3);
    TComplexFft<double> c(n);
    std::vector<cd> want(n);
    c.Forward(x, want);

    std::vector<cd> inPlace = x;
    // Input and output are the same array. The comparison is exact, so working in place must not
    // change even the last bit.
    c.Forward(inPlace, inPlace);
    EXPECT_EQ(inPlace, want);

    // Complex values of float start 4 bytes into an array: not aligned like FFTW's.
    std::vector<float> raw(2 * n + 2);
    // The n complex values occupy floats 1 to 2n, inside the 2n + 2 allocated. The address suits a
    // float but misses the wider alignment that vector instructions want.
    auto* shifted = reinterpret_cast<std::complex<float>*>(raw.data() + 1);
    std::vector<std::complex<float>> xf(x.begin(), x.end()), wantf(n), outAligned(n);
    TComplexFft<float> f(n);
    f.Forward(xf, wantf);
    std::copy(xf.begin(), xf.end(), shifted);
    // Misaligned input first, misaligned output next. The second run overwrites the input copy,
    // which is no longer needed by then.
    f.Forward(std::span<const std::complex<float>>(shifted, n), outAligned);
    EXPECT_EQ(outAligned, wantf);
    f.Forward(xf, std::span<std::complex<float>>(shifted, n));
    EXPECT_TRUE(std::equal(wantf.begin(), wantf.end(), shifted));

    std::vector<float> realRaw(n + 1);
    for (std::size_t i = 0; i < n; ++i)
        realRaw[i + 1] = float(x[i].real());
    TRealFft<float> r(n);
    std::vector<std::complex<float>> a(r.Bins()), b(r.Bins());
    r.Forward(std::span<const float>(realRaw.data() + 1, n), a);
    // The temporary holds the same 1024 samples from the start of its own allocation and lives
    // until the call returns.
    r.Forward(std::vector<float>(realRaw.begin() + 1, realRaw.end()), b);
    EXPECT_EQ(a, b);
}

TEST(DspFft, RefusesSizeZeroAndShortArrays)
{
    EXPECT_THROW(TComplexFft<double>(0), std::invalid_argument);
    EXPECT_THROW(TRealFft<float>(0), std::invalid_argument);
    TComplexFft<double> c(16);
    std::vector<cd> in(16), shortOut(15);
    // An output of 15 for a size of 16 is refused by an exception instead of being written past
    // its end.
    EXPECT_THROW(c.Forward(in, shortOut), std::invalid_argument);
    TRealFft<double> r(16);
    std::vector<double> real(16);
    std::vector<cd> bins(8); // one short of 9
    // Too short both as the output of Forward and as the input of Inverse, so each direction has
    // to check it.
    EXPECT_THROW(r.Forward(real, bins), std::invalid_argument);
    EXPECT_THROW(r.Inverse(bins, real), std::invalid_argument);
}

TEST(DspFft, ObjectsMadeAndRunOnSeveralThreadsAtOnce)
{
    // Each thread plans its own sizes (planning takes the shared lock), runs them and
    // checks the round trip, while the others plan and destroy theirs.
    constexpr int KThreads = 6;
    // Each thread writes only its own element, so no lock is needed, and the results are read
    // after the threads have been joined.
    std::vector<int> failures(KThreads, 0);
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it. failures is captured by
    // reference and outlives the threads through the join below.
    for (int t = 0; t < KThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < 20; ++round)
            {
                // Thread 0 runs sizes 64 to 159 and thread 5 runs 249 to 344. The ranges of
                // neighbouring threads overlap, but no size occurs twice.
                const std::size_t n = std::size_t(64 + 37 * t + 5 * round);
                const std::vector<cd> x = RandomSignal(n, unsigned(t * 100 + round));
                // Measuring makes FFTW time candidate transforms and is much slower than
                // estimating, so each thread does it only in its first round.
                TComplexFft<double> c(n, round == 0 ? TPlanEffort::Measure : TPlanEffort::Estimate);
                TRealFft<float> r(n);
                std::vector<cd> spec(n), back(n);
                c.Forward(x, spec);
                c.Inverse(spec, back);
                std::vector<float> real(n), realBack(n);
                for (std::size_t i = 0; i < n; ++i)
                    real[i] = float(x[i].real());
                std::vector<std::complex<float>> bins(r.Bins());
                r.Forward(real, bins);
                r.Inverse(bins, realBack);
                for (std::size_t i = 0; i < n; ++i)
                    if (std::abs(back[i] / double(n) - x[i]) > 1e-12 || std::fabs(realBack[i] / float(n) - real[i]) > 1e-5f)
                    {
                        // Leaving the loop at the first bad sample counts a round at most once, so
                        // the total is the number of failed rounds out of 20.
                        ++failures[std::size_t(t)];
                        break;
                    }
            }
        });
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < KThreads; ++t)
        EXPECT_EQ(failures[std::size_t(t)], 0) << "thread " << t;
}

TEST(DspFft, AMovedObjectKeepsItsPlans)
{
    std::vector<TRealFft<double>> ffts;
    // Nothing is reserved, so growth moves earlier objects and destroys those they came from. A
    // move must take the plans out of the old object, or its destructor would destroy plans still
    // in use.
    for (const std::size_t n : {8u, 16u, 32u})
        ffts.emplace_back(n); // the vector moves them as it grows
    for (TRealFft<double>& f : ffts)
    {
        std::vector<double> impulse(f.Size(), 0.0);
        // A 1 at sample 0 has the spectrum 1 in every bin, and the transform combines only zeros
        // and that 1, so the values can be compared exactly.
        impulse[0] = 1;
        std::vector<cd> bins(f.Bins());
        f.Forward(impulse, bins);
        for (const cd& b : bins)
            EXPECT_EQ(b, cd(1, 0)) << f.Size();
    }
}
