/*
 * Measures received audio: a spectrum row in dB, whether the channel is in use, block loudness,
 * and the points of a constellation plot. UpdateSpectrumAndBusy runs the spectrum chain, from ring
 * to levels, smoothed bins, band figures and noise floor, and compares peak with floor at the end.
 * The caller owns the bins, floor, ring and tables, and must fill the window and the DFT bank
 * before the first update. PcmRmsDbfs and ScaleConstellation stand apart from that chain.
 */
#include "Model.ArqSignal.h"

#include "Dsp.Round.h"
#include "Dsp.Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Model::ArqSignal {

namespace {

constexpr int KMaxRows = 320;
constexpr int KMaxCarriers = 50;

} // namespace

void BuildHannWindow(THannWindow& AOut) noexcept
{
    Dsp::Window::Fill<float>(AOut, Dsp::Window::TWindowKind::Hann, Dsp::Window::TWindowSymmetry::Symmetric);
}

double SpectrumBinHz(int ABin) noexcept
{
    return 100.0 + double(ABin) / double(KSpectrumBins - 1) * 3100.0;
}

int SpectrumDftIndex(int ABin) noexcept
{
    // Bin 0 gives 100 × 1024 / 8000 = 12.8, so index 13; bin 195 gives 409.6, so 410. Neighbouring
    // bins lie about two DFT steps apart, so no two share an index.
    return int(Dsp::Round::RoundHalfEven(SpectrumBinHz(ABin) * double(KFftSize) / KSampleRate));
}

void BuildDftBank(TArqDftBank& AOut) noexcept
{
    for (int i = 0; i < KSpectrumBins; ++i)
        AOut.Index[std::size_t(i)] = SpectrumDftIndex(i);
    for (int m = 0; m < KFftSize; ++m) {
        const double a = 2.0 * std::numbers::pi * double(m) / double(KFftSize);
        AOut.Cos[std::size_t(m)] = float(std::cos(a));
        AOut.Sin[std::size_t(m)] = float(std::sin(a));
    }
}

void MeasureSpectrum(const TArqDftBank& ABank, const THannWindow& AWindow, std::span<const float, KFftSize> ARing,
                     int AWritePos, TSpectrumRow& AOutLevels) noexcept
{
    // The ring unrolled oldest first and windowed once for all bins.
    std::array<float, KFftSize> x;
    // The slot at the write position must hold the oldest sample. The double remainder brings a
    // negative position into range (-1 becomes 1023); the masks below rely on KFftSize being a
    // power of two.
    const std::size_t start = std::size_t(((AWritePos % KFftSize) + KFftSize) % KFftSize);
    for (std::size_t n = 0; n < std::size_t(KFftSize); ++n)
        x[n] = ARing[(start + n) & std::size_t(KFftSize - 1)] * AWindow[n];
    for (std::size_t i = 0; i < std::size_t(KSpectrumBins); ++i) {
        const std::size_t k = std::size_t(ABank.Index[i]) & std::size_t(KFftSize - 1);
        double re = 0, im = 0;
        std::size_t m = 0;
        for (std::size_t n = 0; n < std::size_t(KFftSize); ++n) {
            re += double(x[n] * ABank.Cos[m]);
            im -= double(x[n] * ABank.Sin[m]);
            // Adding k and wrapping walks the table without a sine call per sample: for k = 410, m
            // runs 0, 410, 820, 206.
            m = (m + k) & std::size_t(KFftSize - 1);
        }
        // A sine of amplitude 1 on the bin sums to half the window's total of 511.5, about 256,
        // and so reads 0 dB. The lower limit of 1e-5 equals -100 dB and keeps silence away from
        // log10(0).
        const double mag = std::sqrt(re * re + im * im) / 256.0;
        const double db = 20.0 * std::log10(std::max(mag, 1e-5));
        AOutLevels[i] = float(std::clamp(db, -100.0, 0.0));
    }
}

void SmoothSpectrum(TSpectrumRow& ABins, const TSpectrumRow& ALevels) noexcept
{
    for (std::size_t i = 0; i < ABins.size(); ++i)
        ABins[i] = 0.45f * ABins[i] + 0.55f * ALevels[i];
}

TBusyBand MeasureBusyBand(const TSpectrumRow& ABins, std::int32_t ABandwidthHz) noexcept
{
    TBusyBand out;
    const double half = double(ABandwidthHz) / 2.0;
    double sum = 0;
    for (int i = 0; i < KSpectrumBins; ++i) {
        // At a bandwidth of 500 Hz, bins 73 to 103 pass, 31 in all.
        if (std::fabs(SpectrumBinHz(i) - KBusyCentreHz) > half)
            continue;
        const float v = ABins[std::size_t(i)];
        out.PeakDb = std::max(out.PeakDb, v);
        sum += double(v);
        ++out.Bins;
    }
    if (out.Bins > 0)
        out.MeanDb = float(sum / double(out.Bins));
    return out;
}

float TrackNoiseFloor(float AFloorDb, float AMeanDb) noexcept
{
    // From a floor of -78, a mean of -88 gives -79, while a mean of -68 gives only -77.95, so a
    // lasting signal is slow to lift the floor it is compared with.
    if (AMeanDb < AFloorDb)
        return 0.9f * AFloorDb + 0.1f * AMeanDb;
    return 0.995f * AFloorDb + 0.005f * AMeanDb;
}

bool UpdateSpectrumAndBusy(TSpectrumRow& ABins, float& ANoiseFloorDb, const TArqDftBank& ABank,
                           const THannWindow& AWindow, std::span<const float, KFftSize> ARing, int AWritePos,
                           const TBusyConditions& AConditions) noexcept
{
    TSpectrumRow levels;
    MeasureSpectrum(ABank, AWindow, ARing, AWritePos, levels);
    SmoothSpectrum(ABins, levels);
    const TBusyBand band = MeasureBusyBand(ABins, AConditions.BandwidthHz);
    ANoiseFloorDb = TrackNoiseFloor(ANoiseFloorDb, band.MeanDb);
    // The conditions gate only the answer: bins and floor have moved on by now, even while keyed
    // or connected. Over a floor of -78, a peak of -60 is busy (18 dB) and one of -67 is not (11
    // dB).
    return AConditions.DetectOn && !AConditions.Keyed && !AConditions.Connected &&
           band.PeakDb - ANoiseFloorDb > KBusyMarginDb;
}

float PcmRmsDbfs(const std::int16_t* ASamples, int ACount) noexcept
{
    if (!ASamples || ACount <= 0)
        return -90.0f;
    double sum = 0;
    for (int i = 0; i < ACount; ++i) {
        const double v = double(ASamples[i]) / 32768.0;
        sum += v * v;
    }
    const double rms = std::sqrt(sum / double(ACount));
    if (rms <= 0.00003)
        return -90.0f;
    return float(std::clamp(20.0 * std::log10(rms), -90.0, 0.0));
}

bool ScaleConstellation(std::int32_t ANr, std::int32_t ANc, std::span<const float> ASymbolsIq, int ARowStride,
                        std::array<Model::ArqData::TArqIqPoint, Model::ArqData::KArqConstellationPoints>& AOut,
                        std::int32_t& AOutCount) noexcept
{
    const int rows = std::min(ANr, KMaxRows);
    const int carriers = std::min(ANc, KMaxCarriers);
    if (rows <= 0 || carriers <= 0 || ARowStride < carriers)
        return false;
    constexpr int KWanted = Model::ArqData::KArqConstellationPoints;
    // Collected aside first, so a frame turned down further on leaves the caller's points and
    // count as they were.
    std::array<Model::ArqData::TArqIqPoint, KWanted> taken;
    int n = 0;
    double sum = 0;
    for (int r = 0; r < rows && n < KWanted; ++r)
        for (int c = 0; c < carriers && n < KWanted; ++c) {
            const std::size_t at = (std::size_t(r) * std::size_t(ARowStride) + std::size_t(c)) * 2;
            if (at + 1 >= ASymbolsIq.size())
                break;
            taken[std::size_t(n)] = {ASymbolsIq[at], ASymbolsIq[at + 1]};
            sum += std::hypot(double(ASymbolsIq[at]), double(ASymbolsIq[at + 1]));
            ++n;
        }
    if (n == 0)
        return false;
    const double mean = sum / double(n);
    if (mean <= 0.0001)
        return false;
    // A mean magnitude of 0.5 gives a factor of 1.7; a point at I = 1 would land on 1.7 and is
    // held at 1.45.
    const double s = 0.85 / mean;
    for (int i = 0; i < n; ++i) {
        const auto& p = taken[std::size_t(i)];
        AOut[std::size_t(i)] = {float(std::clamp(double(p.I) * s, -1.45, 1.45)),
                                float(std::clamp(double(p.Q) * s, -1.45, 1.45))};
    }
    AOutCount = n;
    return true;
}

} // namespace Model::ArqSignal
