#pragma once
// FIR filters: windowed-sinc design, a direct-form filter with its delay line, and
// decimation and interpolation by an integer factor built on them (polyphase: only
// the output samples kept are computed).
#include "Dsp.Window.h"

#include <cstddef>
#include <span>
#include <vector>

namespace Dsp::Fir {

// Low-pass taps by the windowed sinc: cut-off ACutoff in cycles per sample
// (0 < ACutoff < 0.5), gain 1 at DC. Symmetric taps, so the phase is linear with a
// delay of (ATaps - 1)/2 samples; an odd count makes that delay whole. Throws
// std::invalid_argument for no taps or a cut-off outside that range.
std::vector<double> DesignLowPass(std::size_t ATaps, double ACutoff,
                                  Window::TWindowKind AWindow = Window::TWindowKind::BlackmanHarris);

// Taps for a resampler by AFactor, 40 a phase: flat to 0.35 of the lower rate, and
// from 0.55 of it on (what would fold back above 0.45) down by the window's 90 dB.
std::vector<double> DesignForFactor(int AFactor);

// y[n] = sum h[k]·x[n-k].
class TFirFilter
{
public:
    // Throws std::invalid_argument for no taps.
    explicit TFirFilter(std::vector<double> ATaps);

    double ProcessSample(double AX)
    {
        Push(AX);
        return Output();
    }
    // AOut holds at least AIn.size() values; it may be AIn itself.
    void Process(std::span<const double> AIn, std::span<double> AOut);
    void Reset();
    const std::vector<double>& Taps() const { return FTaps; }

    // The parts of ProcessSample, for a caller that keeps only some outputs.
    void Push(double AX)
    {
        FPos = FPos == 0 ? FTaps.size() - 1 : FPos - 1;
        FLine[FPos] = AX;
        FLine[FPos + FTaps.size()] = AX;
    }
    double Output() const;

private:
    std::vector<double> FTaps;
    // Twice the taps long, each sample written twice, so the newest N samples always
    // lie contiguous from FPos.
    std::vector<double> FLine;
    std::size_t FPos = 0;
};

// Keeps every AFactor-th sample of the low-pass filtered input.
class TDecimator
{
public:
    // Throws std::invalid_argument for a factor below 1 or no taps.
    TDecimator(int AFactor, std::vector<double> ATaps);
    explicit TDecimator(int AFactor) : TDecimator(AFactor, DesignForFactor(AFactor)) {}

    int Factor() const { return FFactor; }
    // Most outputs that AInCount inputs can give.
    std::size_t MaxOutput(std::size_t AInCount) const { return AInCount / std::size_t(FFactor) + 1; }
    // Returns how many samples went to AOut; AOut must hold MaxOutput(AIn.size()).
    // The phase runs on across calls, so block sizes need not be multiples of the factor.
    std::size_t Process(std::span<const double> AIn, std::span<double> AOut);
    void Reset();

private:
    int FFactor;
    TFirFilter FFilter;
    int FPhase = 0;
};

// AFactor outputs per input: zeros between the samples, low-pass filtered, gain
// AFactor so a tone keeps its amplitude.
class TInterpolator
{
public:
    TInterpolator(int AFactor, std::vector<double> ATaps);
    explicit TInterpolator(int AFactor) : TInterpolator(AFactor, DesignForFactor(AFactor)) {}

    int Factor() const { return FFactor; }
    // AOut holds at least AIn.size()·Factor() values.
    void Process(std::span<const double> AIn, std::span<double> AOut);
    void Reset();

private:
    int FFactor;
    std::vector<TFirFilter> FPhases; // phase p: taps p, p + L, p + 2L, … times L
};

} // namespace Dsp::Fir
