#pragma once
// The voice modem's signal kernels: the 16 → 8 kHz decimator and the 8 → 16 kHz
// interpolator between the sound-card side and the modem side, block levels,
// the microphone's soft knee, the conversion back to 16-bit samples and the
// receive spectrum. Pure functions of (state, input) → output: no lock, no
// thread, no allocation once made.
//
// Every conversion back to 16-bit rounds half to even and clamps to ±32767,
// never −32768 (the RADE library converts its own way; that is not this).
#include "Dsp.Fft.h"

#include <array>
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace Model::FreeDVSignal {

// Nearest integer, halves to even, clamped to -32767..32767; NaN gives 0.
std::int16_t ToPcm16(double AValue) noexcept;

// The 1-4-6-4-1 binomial low-pass and every second sample: four inputs of
// history (newest first) and the phase; phase 0 outputs, so after a reset the
// first input gives an output.
struct TFreeDvDecimator
{
    std::array<std::int16_t, 4> Hist{};
    std::int32_t Phase = 0;
    void Reset() noexcept { *this = TFreeDvDecimator(); }
};

// The 8 kHz samples of the first ACount samples of ASamples (a count above the
// array is cut to it, one below 1 gives nothing), written to AOut; returns how
// many. Stops taking input when AOut is full, so it never writes past it.
int Decimate16kTo8k(std::span<const std::int16_t> ASamples, int ACount, TFreeDvDecimator& AState,
                    std::span<std::int16_t> AOut) noexcept;

// For each input x after the previous input p: (p + x) / 2 truncated toward
// zero, then x. Twice as many samples as taken; an odd room in AOut leaves its
// last place unwritten.
int Interpolate8kTo16k(std::span<const std::int16_t> ASamples, int ACount, std::int16_t& APrev,
                       std::span<std::int16_t> AOut) noexcept;

// 10·log10(max(mean((s/32768)²), 1e-9)) clamped to -90..0; -90 for no samples.
float BlockLevelDbFs(std::span<const std::int16_t> ASamples) noexcept;

// Each sample times AGain into AOut (the same length, may be the same array).
void ApplyGain(std::span<const std::int16_t> AIn, double AGain, std::span<std::int16_t> AOut) noexcept;

// One microphone sample at gain AGain: soft knee above ±26000 toward ±32767,
// rounded. AClipping is set (never cleared) when the gained value reaches
// ±31800 before the knee.
std::int16_t ConditionMicSample(std::int16_t ASample, double AGain, bool& AClipping) noexcept;

// 10^(ADb/20).
double DbToGain(double ADb) noexcept;

// The receive spectrum: the newest 1024 samples, Hann-windowed, through a real
// forward FFT, read at 196 points from 100 to 3200 Hz and smoothed.
class TFreeDvSpectrum
{
public:
    static constexpr int KFftSize = 1024;
    static constexpr int KHop = 512;
    static constexpr int KBins = 196;
    static constexpr float KFloorDb = -92.0f;
    static constexpr double KRate = 16000.0;

    // Plans the FFT (the one place this class allocates) and resets.
    TFreeDvSpectrum();

    // Empties the ring and sets every bin to the floor.
    void Reset() noexcept;
    // Each sample / 32768 into the ring; every 512 samples the bins are
    // recomputed. True when they were at least once for this call.
    bool Feed(std::span<const std::int16_t> ASamples);
    void UpdateSpectrumBins();

    const std::array<float, KBins>& Bins() const { return FLastSpecBins; }
    const std::array<float, KFftSize>& Window() const { return FHannWin; }
    // The frequency of bin j: 100 + j·3100/195 Hz.
    static double BinFrequencyHz(int AIndex) { return 100.0 + AIndex * 3100.0 / 195.0; }

private:
    std::array<float, KFftSize> FFftRing{};
    int FFftWritePos = 0;
    int FFftHopCounter = 0;
    std::array<float, KFftSize> FHannWin{};
    std::array<float, KBins> FLastSpecBins{};
    Dsp::Fft::TRealFft<float> FFft;
    std::vector<float> FFrame;
    std::vector<std::complex<float>> FSpectrum;
};

} // namespace Model::FreeDVSignal
