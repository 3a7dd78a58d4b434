/*
 * Transforms complex arrays, designs second-order filters within fixed limits, and passes 16-bit
 * samples from a writer to a reader whose clocks drift apart. The transform and the filter designs
 * stand alone; the FIFO keeps state between calls. Pushed samples enter a ring that gives up its
 * oldest ones when full, and pops read it by linear interpolation, a little faster or slower as
 * the fill departs from the target. Output starts only once the target fill is reached, and
 * running dry brings that wait back.
 */
#include "Service.QuillAudioBridge.Blocks.h"

#include "Dsp.Fft.h"
#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Service::QuillAudioBridge {

using Model::Numbers::ClampLo;

void ComputeFft(std::span<float> ARe, std::span<float> AIm, int AN, bool AInverse)
{
    if (AN < 2 || int(ARe.size()) < AN || int(AIm.size()) < AN)
        return;
    const std::size_t n = std::size_t(AN);
    std::vector<std::complex<float>> data(n);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = {ARe[i], AIm[i]};
    Dsp::Fft::TComplexFft<float> fft(n);
    if (AInverse)
        fft.Inverse(data, data);
    else
        fft.Forward(data, data);
    // Forward bins stay unscaled, so four ones put 4 in bin 0; an inverse of length 4 multiplies
    // by 0.25.
    const double scale = AInverse ? 1.0 / double(AN) : 1.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        ARe[i] = float(data[i].real() * scale);
        AIm[i] = float(data[i].imag() * scale);
    }
}

// ---------------------------------------------------------------- biquad designs

namespace {

// 0.02 dB is a change of about 0.23 % in amplitude; exactly 0.02 still gets a real design.
bool IsFlat(double AGainDb)
{
    return std::fabs(AGainDb) < 0.02;
}

} // namespace

void TBiquadFilter::ConfigureHighPass(double AFs, double AFc, double AQ)
{
    // The upper limit stays below half the sample rate: at 48 kHz, a request for 30 kHz becomes
    // 21.6 kHz.
    Set(Dsp::Biquad::HighPass(AFs, ClampLo(AFc, 20.0, 0.45 * AFs), std::max(0.2, AQ)));
}

void TBiquadFilter::ConfigureLowPass(double AFs, double AFc, double AQ)
{
    Set(Dsp::Biquad::LowPass(AFs, ClampLo(AFc, 60.0, 0.45 * AFs), std::max(0.2, AQ)));
}

void TBiquadFilter::ConfigurePeaking(double AFs, double AFc, double AGainDb, double AQ)
{
    if (IsFlat(AGainDb))
        SetUnity();
    else
        Set(Dsp::Biquad::Peaking(AFs, ClampLo(AFc, 30.0, 0.45 * AFs), AGainDb, std::max(0.25, AQ)));
}

void TBiquadFilter::ConfigureLowShelf(double AFs, double AFc, double AGainDb)
{
    if (IsFlat(AGainDb))
        SetUnity();
    else
        Set(Dsp::Biquad::LowShelf(AFs, ClampLo(AFc, 30.0, 0.45 * AFs), AGainDb));
}

void TBiquadFilter::ConfigureHighShelf(double AFs, double AFc, double AGainDb)
{
    if (IsFlat(AGainDb))
        SetUnity();
    else
        Set(Dsp::Biquad::HighShelf(AFs, ClampLo(AFc, 100.0, 0.45 * AFs), AGainDb));
}

void TBiquadFilter::ConfigureNotch(double AFs, double AFc, double AQ)
{
    Set(Dsp::Biquad::Notch(AFs, ClampLo(AFc, 60.0, 0.45 * AFs), std::max(1.0, AQ)));
}

double TBiquadFilter::MagnitudeSquaredAt(double AFs, double AFreqHz) const
{
    // The base class must be named, because this method hides the inherited one and would
    // otherwise call itself.
    return Dsp::TBiquad::MagnitudeSquaredAt(AFs, ClampLo(AFreqHz, 1.0, 0.49 * AFs));
}

// ---------------------------------------------------------------- adaptive FIFO

TAdaptiveAudioFifo::TAdaptiveAudioFifo(int ACapacitySamples) : FBuf(std::size_t(std::max(4096, ACapacitySamples)), 0)
{
    Clear();
}

void TAdaptiveAudioFifo::Clear()
{
    FReadPos = FWritePos = FCount = 0;
    FFracPhase = 0;
    FLastSample = 0;
    FPrimed = false;
}

void TAdaptiveAudioFifo::PushSamples(const std::int16_t* ASrc, int ANumSamples)
{
    const int cap = Capacity();
    if (!ASrc || ANumSamples <= 0 || cap == 0)
        return;
    // A push larger than the ring keeps only its newest samples.
    if (ANumSamples > cap)
    {
        ASrc += ANumSamples - cap;
        ANumSamples = cap;
    }
    const int excess = FCount + ANumSamples - cap;
    if (excess > 0)
    {
        // Drops the oldest samples to make room: with capacity 4096, 4000 held and 480 pushed, the
        // reader skips 384 and 3616 remain. The other branch is reached only when the push fills
        // the whole ring.
        if (excess < FCount)
        {
            FReadPos = (FReadPos + excess) % cap;
            FCount = cap - ANumSamples;
        }
        else
        {
            FReadPos = FWritePos = FCount = 0;
        }
    }
    for (int i = 0; i < ANumSamples; ++i)
    {
        FBuf[std::size_t(FWritePos)] = ASrc[i];
        FWritePos = (FWritePos + 1) % cap;
    }
    FCount += ANumSamples;
}

int TAdaptiveAudioFifo::TrimBacklog(int AMaxFill)
{
    const int keep = std::max(0, AMaxFill);
    if (FCount <= keep)
        return 0;
    const int drop = FCount - keep;
    // The phase and last sample stay, so the next pop interpolates from the last sample consumed
    // to the oldest one kept.
    FReadPos = (FReadPos + drop) % Capacity();
    FCount = keep;
    if (FCount == 0)
        FPrimed = false;
    return drop;
}

void TAdaptiveAudioFifo::PopAdaptiveBlock(std::int16_t* ADest, int AOutSamples, int ATargetFill)
{
    if (!ADest || AOutSamples <= 0)
        return;
    // A target below one block is raised to it, so a freshly primed reader holds at least a block.
    const int target = std::max(ATargetFill, AOutSamples);
    bool fadeIn = false;
    if (!FPrimed)
    {
        if (FCount < target)
        {
            std::fill(ADest, ADest + AOutSamples, std::int16_t(0));
            FLastSample = 0;
            FFracPhase = 0;
            return;
        }
        FPrimed = true;
        FFracPhase = 0;
        fadeIn = true;
    }
    // Nearly dry: fades the last sample to zero over 32 samples instead of cutting off, then waits
    // for the target again.
    if (FCount < 4)
    {
        FPrimed = false;
        for (int i = 0; i < AOutSamples; ++i)
        {
            const double v = double(FLastSample) * std::max(0.0, 1.0 - double(i) / 32.0);
            ADest[i] = std::int16_t(ClampLo<std::int64_t>(Model::Numbers::RoundHalfEven(v), -32768, 32767));
        }
        FLastSample = 0;
        FFracPhase = 0;
        return;
    }
    // 300 samples above the target give a step of 1.001; the limits of 0.2 % are reached 600
    // samples away from it.
    const double step = ClampLo(1.0 + double(FCount - target) / 300000.0, 0.998, 1.002);
    const int cap = Capacity();
    for (int i = 0; i < AOutSamples; ++i)
    {
        const double next = FCount > 0 ? double(FBuf[std::size_t(FReadPos)]) : double(FLastSample);
        double y = double(FLastSample) + (next - double(FLastSample)) * FFracPhase;
        if (fadeIn && i < 32)
            y *= double(i) / 32.0;
        ADest[i] = std::int16_t(ClampLo<std::int64_t>(Model::Numbers::RoundHalfEven(y), -32768, 32767));
        FFracPhase += step;
        int whole = int(FFracPhase);
        FFracPhase -= whole;
        // The step is near 1, so an output sample normally consumes one input sample, but can take
        // none or two as the fraction accumulates. If the ring empties mid-block, the rest of the
        // block holds the last sample.
        while (whole-- > 0 && FCount > 0)
        {
            FLastSample = FBuf[std::size_t(FReadPos)];
            FReadPos = (FReadPos + 1) % cap;
            --FCount;
        }
        if (FCount == 0)
            FPrimed = false;
    }
}

} // namespace Service::QuillAudioBridge
