/*
 * Designs low-pass taps and runs them as a plain filter, a decimator or an interpolator.
 * DesignForFactor picks length and cut-off for DesignLowPass, and the taps then move into the
 * filter objects. The decimator drives one TFirFilter through Push and Output separately, while
 * the interpolator spreads the taps over one filter per output phase. Delay lines and the
 * decimator's phase persist between calls, so a signal can be fed in blocks until Reset clears
 * them.
 */
#include "Dsp.Fir.h"

#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace Dsp::Fir {

std::vector<double> DesignLowPass(std::size_t ATaps, double ACutoff, Window::TWindowKind AWindow)
{
    // The negated range test also rejects a NaN cut-off, which fails both comparisons.
    if (ATaps == 0 || !(ACutoff > 0 && ACutoff < 0.5))
        throw std::invalid_argument("FIR low-pass: no taps or cut-off outside 0 .. 0.5");
    std::vector<double> h(ATaps);
    // The centre of symmetry is 20 for 41 taps but 1.5 for 4 taps, so t hits zero only for odd
    // counts.
    const double mid = double(ATaps - 1) / 2;
    for (std::size_t i = 0; i < ATaps; ++i)
    {
        const double t = double(i) - mid;
        // At t = 0 the quotient would be 0/0; its limit is 2 * ACutoff.
        const double sinc = t == 0 ? 2 * ACutoff : std::sin(2 * std::numbers::pi * ACutoff * t) / (std::numbers::pi * t);
        h[i] = sinc * Window::ValueAt(AWindow, i, ATaps, Window::TWindowSymmetry::Symmetric);
    }
    // The sum of the taps is the gain at DC, so dividing by it makes that gain 1 whatever the
    // window took away.
    const double sum = std::accumulate(h.begin(), h.end(), 0.0);
    for (double& v : h)
        v /= sum;
    return h;
}

std::vector<double> DesignForFactor(int AFactor)
{
    if (AFactor < 1)
        throw std::invalid_argument("resampling factor below 1");
    if (AFactor == 1)
        return {1.0};
    // The count is odd for every factor. A factor of 4 gives 161 taps, a cut-off of 0.1125 and a
    // delay of 80 samples.
    return DesignLowPass(std::size_t(40 * AFactor + 1), 0.45 / AFactor);
}

// ---------------------------------------------------------------- filter

TFirFilter::TFirFilter(std::vector<double> ATaps) : FTaps(std::move(ATaps))
{
    if (FTaps.empty())
        throw std::invalid_argument("FIR filter without taps");
    FLine.assign(2 * FTaps.size(), 0.0);
}

double TFirFilter::Output() const
{
    // x[0] is the newest sample and x[k] the one k steps older. With 3 taps and FPos = 2, slots 2
    // to 4 are read, so no wrap is needed.
    const double* x = FLine.data() + FPos;
    double y = 0;
    for (std::size_t k = 0; k < FTaps.size(); ++k)
        y += FTaps[k] * x[k];
    return y;
}

void TFirFilter::Process(std::span<const double> AIn, std::span<double> AOut)
{
    if (AOut.size() < AIn.size())
        throw std::invalid_argument("FIR output shorter than its input");
    // Each input is read before the output of the same index is written, which lets both spans be
    // one array.
    for (std::size_t i = 0; i < AIn.size(); ++i)
        AOut[i] = ProcessSample(AIn[i]);
}

void TFirFilter::Reset()
{
    std::fill(FLine.begin(), FLine.end(), 0.0);
    FPos = 0;
}

// ---------------------------------------------------------------- decimator

TDecimator::TDecimator(int AFactor, std::vector<double> ATaps) : FFactor(AFactor), FFilter(std::move(ATaps))
{
    if (AFactor < 1)
        throw std::invalid_argument("decimation factor below 1");
}

std::size_t TDecimator::Process(std::span<const double> AIn, std::span<double> AOut)
{
    if (AOut.size() < MaxOutput(AIn.size()))
        throw std::invalid_argument("decimator output too short");
    std::size_t n = 0;
    for (const double x : AIn)
    {
        // Every sample enters the delay line, even when its output is skipped, because later
        // outputs need it.
        FFilter.Push(x);
        // With factor 3 and phase 0, 7 inputs give outputs at 0, 3 and 6 and leave the phase at 1.
        if (FPhase == 0)
            AOut[n++] = FFilter.Output();
        FPhase = FPhase + 1 == FFactor ? 0 : FPhase + 1;
    }
    return n;
}

void TDecimator::Reset()
{
    FFilter.Reset();
    FPhase = 0;
}

// ---------------------------------------------------------------- interpolator

namespace {

// Deals the taps out in turn: 5 taps at factor 2 become h0, h2, h4 and h1, h3, each doubled to
// make up for the zeros between samples.
std::vector<TFirFilter> SplitPhases(int AFactor, const std::vector<double>& ATaps)
{
    if (AFactor < 1)
        throw std::invalid_argument("interpolation factor below 1");
    if (ATaps.empty())
        throw std::invalid_argument("interpolator without taps");
    std::vector<TFirFilter> phases;
    const std::size_t l = std::size_t(AFactor);
    for (std::size_t p = 0; p < l; ++p)
    {
        std::vector<double> taps;
        for (std::size_t k = p; k < ATaps.size(); k += l)
            taps.push_back(ATaps[k] * double(AFactor));
        // With fewer taps than phases some get none, and TFirFilter rejects an empty set; a single
        // zero tap outputs silence instead.
        if (taps.empty())
            taps.push_back(0.0);
        phases.emplace_back(std::move(taps));
    }
    return phases;
}

} // namespace

TInterpolator::TInterpolator(int AFactor, std::vector<double> ATaps)
    : FFactor(AFactor), FPhases(SplitPhases(AFactor, ATaps))
{
}

// Every phase filter takes every input, which keeps their delay lines identical in time. For
// factors above 1 AOut must not be AIn, since outputs would overwrite inputs not yet read.
void TInterpolator::Process(std::span<const double> AIn, std::span<double> AOut)
{
    const std::size_t l = std::size_t(FFactor);
    if (AOut.size() < AIn.size() * l)
        throw std::invalid_argument("interpolator output too short");
    for (std::size_t i = 0; i < AIn.size(); ++i)
        for (std::size_t p = 0; p < l; ++p)
            AOut[i * l + p] = FPhases[p].ProcessSample(AIn[i]);
}

void TInterpolator::Reset()
{
    for (TFirFilter& f : FPhases)
        f.Reset();
}

} // namespace Dsp::Fir
