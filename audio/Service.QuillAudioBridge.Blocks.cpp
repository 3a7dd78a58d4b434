#include "Service.QuillAudioBridge.Blocks.h"

#include "Model.Numbers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Service::QuillAudioBridge {

using Model::Numbers::ClampLo;

void ComputeFft(std::span<float> ARe, std::span<float> AIm, int AN, bool AInverse)
{
    if (AN < 2 || int(ARe.size()) < AN || int(AIm.size()) < AN)
        return;
    const std::size_t n = std::size_t(AN);
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
        {
            std::swap(ARe[i], ARe[j]);
            std::swap(AIm[i], AIm[j]);
        }
    }
    for (std::size_t half = 1; half < n; half <<= 1)
    {
        const double angle = (AInverse ? std::numbers::pi : -std::numbers::pi) / double(half);
        const float stepRe = float(std::cos(angle));
        const float stepIm = float(std::sin(angle));
        for (std::size_t start = 0; start < n; start += 2 * half)
        {
            float wRe = 1;
            float wIm = 0;
            for (std::size_t j = 0; j < half; ++j)
            {
                const std::size_t a = start + j;
                const std::size_t b = a + half;
                const double tRe = double(wRe) * ARe[b] - double(wIm) * AIm[b];
                const double tIm = double(wRe) * AIm[b] + double(wIm) * ARe[b];
                ARe[b] = float(ARe[a] - tRe);
                AIm[b] = float(AIm[a] - tIm);
                ARe[a] = float(ARe[a] + tRe);
                AIm[a] = float(AIm[a] + tIm);
                const double nRe = double(wRe) * stepRe - double(wIm) * stepIm;
                const double nIm = double(wRe) * stepIm + double(wIm) * stepRe;
                wRe = float(nRe);
                wIm = float(nIm);
            }
        }
    }
    if (AInverse)
    {
        const double scale = 1.0 / double(AN);
        for (std::size_t i = 0; i < n; ++i)
        {
            ARe[i] = float(ARe[i] * scale);
            AIm[i] = float(AIm[i] * scale);
        }
    }
}

// ---------------------------------------------------------------- biquad designs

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

void Store(TBiquadFilter& AF, double b0, double b1, double b2, double a0, double a1, double a2)
{
    AF.B0 = b0 / a0;
    AF.B1 = b1 / a0;
    AF.B2 = b2 / a0;
    AF.A1 = a1 / a0;
    AF.A2 = a2 / a0;
}

} // namespace

void TBiquadFilter::ConfigureHighPass(double AFs, double AFc, double AQ)
{
    const double fc = ClampLo(AFc, 20.0, 0.45 * AFs);
    const auto [c, s] = AnglesOf(AFs, fc);
    const double alpha = s / (2 * std::max(0.2, AQ));
    Store(*this, (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void TBiquadFilter::ConfigureLowPass(double AFs, double AFc, double AQ)
{
    const double fc = ClampLo(AFc, 60.0, 0.45 * AFs);
    const auto [c, s] = AnglesOf(AFs, fc);
    const double alpha = s / (2 * std::max(0.2, AQ));
    Store(*this, (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
}

void TBiquadFilter::ConfigurePeaking(double AFs, double AFc, double AGainDb, double AQ)
{
    if (std::fabs(AGainDb) < 0.02)
    {
        SetUnity();
        return;
    }
    const double fc = ClampLo(AFc, 30.0, 0.45 * AFs);
    const auto [c, s] = AnglesOf(AFs, fc);
    const double A = std::pow(10.0, AGainDb / 40);
    const double alpha = s / (2 * std::max(0.25, AQ));
    Store(*this, 1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A);
}

void TBiquadFilter::ConfigureLowShelf(double AFs, double AFc, double AGainDb)
{
    if (std::fabs(AGainDb) < 0.02)
    {
        SetUnity();
        return;
    }
    const double fc = ClampLo(AFc, 30.0, 0.45 * AFs);
    const auto [c, s] = AnglesOf(AFs, fc);
    const double A = std::pow(10.0, AGainDb / 40);
    const double beta = 2 * std::sqrt(A) * s / std::sqrt(2.0);
    Store(*this, A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta),
          (A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta);
}

void TBiquadFilter::ConfigureHighShelf(double AFs, double AFc, double AGainDb)
{
    if (std::fabs(AGainDb) < 0.02)
    {
        SetUnity();
        return;
    }
    const double fc = ClampLo(AFc, 100.0, 0.45 * AFs);
    const auto [c, s] = AnglesOf(AFs, fc);
    const double A = std::pow(10.0, AGainDb / 40);
    const double beta = 2 * std::sqrt(A) * s / std::sqrt(2.0);
    Store(*this, A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c),
          A * ((A + 1) + (A - 1) * c - beta), (A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c),
          (A + 1) - (A - 1) * c - beta);
}

void TBiquadFilter::ConfigureNotch(double AFs, double AFc, double AQ)
{
    const double fc = ClampLo(AFc, 60.0, 0.45 * AFs);
    const auto [c, s] = AnglesOf(AFs, fc);
    const double alpha = s / (2 * std::max(1.0, AQ));
    Store(*this, 1, -2 * c, 1, 1 + alpha, -2 * c, 1 - alpha);
}

double TBiquadFilter::MagnitudeSquaredAt(double AFs, double AFreqHz) const
{
    const double f = ClampLo(AFreqHz, 1.0, 0.49 * AFs);
    const double w = 2 * std::numbers::pi * f / AFs;
    const double c1 = std::cos(w), s1 = std::sin(w);
    const double c2 = std::cos(2 * w), s2 = std::sin(2 * w);
    // e^(-jw) = c1 - j s1
    const double nRe = B0 + B1 * c1 + B2 * c2;
    const double nIm = -(B1 * s1 + B2 * s2);
    const double dRe = 1 + A1 * c1 + A2 * c2;
    const double dIm = -(A1 * s1 + A2 * s2);
    return (nRe * nRe + nIm * nIm) / std::max(1e-15, dRe * dRe + dIm * dIm);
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
