/*
 * Converts sample blocks between 16 and 8 kHz, applies gain, measures level and keeps a smoothed
 * spectrum for display. The rate converters and the clipping flag keep their memory in arguments
 * owned by the caller, so one stream must pass the same state to each call in order. The spectrum
 * class owns its state: Feed fills a ring and, at every hop, has UpdateSpectrumBins window,
 * transform and smooth the newest samples. Bins then returns the latest result.
 */
#include "Model.FreeDVSignal.h"

#include "Dsp.Window.h"

#include <algorithm>
#include <cmath>

namespace Model::FreeDVSignal {

namespace {

constexpr std::int32_t KPcmMax = 32767;

std::int16_t ClampPcm(std::int32_t AValue) noexcept
{
    if (AValue < -KPcmMax)
        return std::int16_t(-KPcmMax);
    if (AValue > KPcmMax)
        return std::int16_t(KPcmMax);
    return std::int16_t(AValue);
}

// The lower test must come first: a negative count converted to std::size_t would look huge. A
// count of 100 over 60 samples gives 60.
int UsableCount(std::size_t ASize, int ACount) noexcept
{
    if (ACount < 1)
        return 0;
    return std::size_t(ACount) > ASize ? int(ASize) : ACount;
}

} // namespace

std::int16_t ToPcm16(double AValue) noexcept
{
    if (std::isnan(AValue))
        return 0;
    if (AValue <= -KPcmMax)
        return std::int16_t(-KPcmMax);
    if (AValue >= KPcmMax)
        return std::int16_t(KPcmMax);
    return std::int16_t(std::nearbyint(AValue));
}

int Decimate16kTo8k(std::span<const std::int16_t> ASamples, int ACount, TFreeDvDecimator& AState,
                    std::span<std::int16_t> AOut) noexcept
{
    const int n = UsableCount(ASamples.size(), ACount);
    std::size_t written = 0;
    auto& h = AState.Hist;
    for (int i = 0; i < n; ++i) {
        // Tested before the history moves, so a sample with no room for its output leaves the
        // state untouched. In phase 1 nothing is written, so that sample can still be taken.
        if (AState.Phase == 0 && written >= AOut.size())
            break;
        const std::int32_t x = ASamples[std::size_t(i)];
        // The weights add up to 16, hence the division below: a steady 1000 gives (16000 + 8) / 16
        // = 1000. The largest sum, 16 times 32768, fits easily in 32 bits.
        const std::int32_t y = x + 4 * h[0] + 6 * h[1] + 4 * h[2] + h[3];
        // Shifts from the oldest end; the reverse order would copy one value through the whole
        // history.
        h[3] = h[2];
        h[2] = h[1];
        h[1] = h[0];
        h[0] = std::int16_t(x);
        if (AState.Phase == 0) {
            // Integer division truncates toward zero, as the filter is specified.
            AOut[written++] = ClampPcm((y + 8) / 16);
            AState.Phase = 1;
        } else {
            AState.Phase = 0;
        }
    }
    return int(written);
}

int Interpolate8kTo16k(std::span<const std::int16_t> ASamples, int ACount, std::int16_t& APrev,
                       std::span<std::int16_t> AOut) noexcept
{
    const int n = std::min<int>(UsableCount(ASamples.size(), ACount), int(AOut.size() / 2));
    for (int i = 0; i < n; ++i) {
        const std::int32_t x = ASamples[std::size_t(i)];
        AOut[std::size_t(2 * i)] = ClampPcm((APrev + x) / 2);
        AOut[std::size_t(2 * i + 1)] = ClampPcm(x);
        // Carrying the last input over to the next call makes the first midpoint of a block join
        // the previous block. With 100 before 200, the output is 150, 200.
        APrev = std::int16_t(x);
    }
    return 2 * n;
}

float BlockLevelDbFs(std::span<const std::int16_t> ASamples) noexcept
{
    if (ASamples.empty())
        return -90.0f;
    double sum = 0.0;
    for (const std::int16_t s : ASamples) {
        const double v = double(s) / 32768.0;
        sum += v * v;
    }
    // The 1e-9 limit corresponds to -90 dB and keeps the logarithm away from zero. A constant
    // 16384 has a mean square of 0.25 and reads about -6 dB.
    const double db = 10.0 * std::log10(std::max(sum / double(ASamples.size()), 1e-9));
    return float(std::clamp(db, -90.0, 0.0));
}

void ApplyGain(std::span<const std::int16_t> AIn, double AGain, std::span<std::int16_t> AOut) noexcept
{
    const std::size_t n = std::min(AIn.size(), AOut.size());
    for (std::size_t i = 0; i < n; ++i)
        AOut[i] = ToPcm16(double(AIn[i]) * AGain);
}

std::int16_t ConditionMicSample(std::int16_t ASample, double AGain, bool& AClipping) noexcept
{
    double v = double(ASample) * AGain;
    if (std::fabs(v) >= 31800.0)
        AClipping = true;
    // The knee can add at most 6767 to 26000, which is exactly 32767. A gained value of 34000
    // gives 26000 + 6767 * tanh(1), about 31154, and has already set AClipping.
    if (v > 26000.0)
        v = 26000.0 + 6767.0 * std::tanh((v - 26000.0) / 8000.0);
    else if (v < -26000.0)
        v = -26000.0 + 6767.0 * std::tanh((v + 26000.0) / 8000.0);
    return ToPcm16(v);
}

double DbToGain(double ADb) noexcept
{
    return std::pow(10.0, ADb / 20.0);
}

// ---------------------------------------------------------------- spectrum

TFreeDvSpectrum::TFreeDvSpectrum()
    : FFft(KFftSize), FFrame(KFftSize), FSpectrum(KFftSize / 2 + 1)
{
    Dsp::Window::Fill<float>(FHannWin, Dsp::Window::TWindowKind::Hann, Dsp::Window::TWindowSymmetry::Symmetric);
    Reset();
}

void TFreeDvSpectrum::Reset() noexcept
{
    FFftRing.fill(0.0f);
    FFftWritePos = 0;
    FFftHopCounter = 0;
    FLastSpecBins.fill(KFloorDb);
}

bool TFreeDvSpectrum::Feed(std::span<const std::int16_t> ASamples)
{
    bool ready = false;
    for (const std::int16_t s : ASamples) {
        FFftRing[std::size_t(FFftWritePos)] = float(s) / 32768.0f;
        FFftWritePos = (FFftWritePos + 1) % KFftSize;
        // The hop is half the FFT size, so successive frames overlap by half and the first one
        // after a reset is half zeros.
        if (++FFftHopCounter >= KHop) {
            FFftHopCounter = 0;
            UpdateSpectrumBins();
            ready = true;
        }
    }
    return ready;
}

void TFreeDvSpectrum::UpdateSpectrumBins()
{
    // Oldest sample first: the one the next write will replace.
    for (int i = 0; i < KFftSize; ++i)
        FFrame[std::size_t(i)] =
            FFftRing[std::size_t((FFftWritePos + i) % KFftSize)] * FHannWin[std::size_t(i)];
    FFft.Forward(FFrame, FSpectrum);
    for (int j = 0; j < KBins; ++j) {
        // Converts the display frequency to a fractional FFT bin, then blends the two neighbours:
        // 100 Hz is 6.4, so bins 6 and 7 weigh 0.6 and 0.4; 3200 Hz is 204.8.
        const double x = BinFrequencyHz(j) * KFftSize / KRate;
        const int b = std::clamp(int(x), 1, KFftSize / 2 - 2);
        // For an unscaled transform, a full-scale sine under a Hann window peaks near 1024 / 4 =
        // 256, so this division puts it at about 0 dB.
        const double a = std::abs(FSpectrum[std::size_t(b)]) / 256.0;
        const double c = std::abs(FSpectrum[std::size_t(b + 1)]) / 256.0;
        const double frac = x - b;
        const double v = (1.0 - frac) * a + frac * c;
        const double level = std::clamp(20.0 * std::log10(std::max(v, 1e-5)), double(KFloorDb), 0.0);
        // Smooths over successive hops: from the floor of -92, a steady level of 0 dB shows -32.2
        // after one update and about -11.3 after two.
        FLastSpecBins[std::size_t(j)] = float(0.35 * FLastSpecBins[std::size_t(j)] + 0.65 * level);
    }
}

} // namespace Model::FreeDVSignal
