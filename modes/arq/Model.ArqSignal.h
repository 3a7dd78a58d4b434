#pragma once
// The native ARQ modem's receive measurements as pure kernels: the 196-bin
// spectrum row (a bank of single-bin DFTs over a Hann-windowed 1024-sample ring,
// smoothed), the busy-channel detector with its noise-floor tracker, block levels
// and the scaled constellation of a decoded frame. Functions of (state, input):
// no lock, no thread, no allocation.
#include "Model.ArqData.h"

#include <array>
#include <cstdint>
#include <span>

namespace Model::ArqSignal {

inline constexpr int KFftSize = 1024;
inline constexpr int KSpectrumBins = 196;
inline constexpr int KSpectrumHopSamples = 400;
inline constexpr double KSampleRate = 8000.0;
inline constexpr float KSpectrumStartDb = -95.0f;
inline constexpr float KNoiseFloorStartDb = -78.0f;
// A peak this far over the tracked floor is a signal.
inline constexpr float KBusyMarginDb = 11.5f;
inline constexpr double KBusyCentreHz = 1500.0;

using THannWindow = std::array<float, KFftSize>;
using TSpectrumRow = std::array<float, KSpectrumBins>;

// w[i] = 0.5 × (1 − cos(2πi/1023)).
void BuildHannWindow(THannWindow& AOut) noexcept;

// Bin i's frequency, 100 Hz (i = 0) to 3200 Hz (i = 195).
double SpectrumBinHz(int ABin) noexcept;
// The DFT index of bin i: round(f × 1024 / 8000), halves to even.
int SpectrumDftIndex(int ABin) noexcept;

// The 196 DFT indices and one tabulated turn of e^(−2πi·m/1024): bin k's twiddle
// for sample n is entry (k·n) mod 1024.
struct TArqDftBank
{
    std::array<std::int32_t, KSpectrumBins> Index{};
    std::array<float, KFftSize> Cos{};
    std::array<float, KFftSize> Sin{};
};
void BuildDftBank(TArqDftBank& AOut) noexcept;

// The level of every bin of the ring read oldest first from AWritePos:
// 20·log10(max(|X|/256, 1e-5)) clamped to -100..0 dB.
void MeasureSpectrum(const TArqDftBank& ABank, const THannWindow& AWindow, std::span<const float, KFftSize> ARing,
                     int AWritePos, TSpectrumRow& AOutLevels) noexcept;

// 0.45 × old + 0.55 × new, bin by bin.
void SmoothSpectrum(TSpectrumRow& ABins, const TSpectrumRow& ALevels) noexcept;

// The bins within 1500 Hz ± half the bandwidth: their peak (from -110) and mean
// (-90 when none lies inside).
struct TBusyBand
{
    float PeakDb = -110.0f;
    float MeanDb = -90.0f;
    int Bins = 0;
};
TBusyBand MeasureBusyBand(const TSpectrumRow& ABins, std::int32_t ABandwidthHz) noexcept;

// Fast down (0.9/0.1), slow up (0.995/0.005).
float TrackNoiseFloor(float AFloorDb, float AMeanDb) noexcept;

struct TBusyConditions
{
    bool DetectOn = true;
    bool Keyed = false;
    bool Connected = false;
    std::int32_t BandwidthHz = 500;
};

// One update of the smoothed bins (start KSpectrumStartDb) and the tracked floor
// (start KNoiseFloorStartDb): the bins measured and smoothed, the band measured,
// the floor tracked; returns whether the channel is busy (detection on, not keyed,
// not connected, peak − floor > 11.5 dB).
bool UpdateSpectrumAndBusy(TSpectrumRow& ABins, float& ANoiseFloorDb, const TArqDftBank& ABank,
                           const THannWindow& AWindow, std::span<const float, KFftSize> ARing, int AWritePos,
                           const TBusyConditions& AConditions) noexcept;

// Level in dBFS: -90 for no samples or rms ≤ 0.00003, else 20·log10(rms)
// clamped to -90..0.
float PcmRmsDbfs(const std::int16_t* ASamples, int ACount) noexcept;

// The first 96 symbols of a decoded frame's statistics, taken row by row
// (rows min(nr, 320), carriers min(Nc, 50)) from symbols laid out ARowStride
// complex values a row, scaled to a mean magnitude of 0.85 and clamped to ±1.45.
// False, and nothing written, when there are no rows or carriers or the mean
// magnitude is at most 0.0001.
bool ScaleConstellation(std::int32_t ANr, std::int32_t ANc, std::span<const float> ASymbolsIq, int ARowStride,
                        std::array<Model::ArqData::TArqIqPoint, Model::ArqData::KArqConstellationPoints>& AOut,
                        std::int32_t& AOutCount) noexcept;

} // namespace Model::ArqSignal
