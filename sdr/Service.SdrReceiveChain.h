#pragma once
// The panadapter's receive chain as kernels apart from the engine's threads: the IQ
// ring with its two intakes, the spectrum frame builder and the RF band simulator.
//
// Threads and locks:
// - TSdrIqRing: the intakes run on a receiver's thread and the simulator and
//   ExtractWindowedIq on the DSP worker; each takes the ring's one lock once per
//   batch or copy and calls nothing out under it. The decimation factor and the
//   SDRplay swap flag are atomics read once per intake call; Reset may come from any
//   thread.
// - TSdrSpectrumBuilder belongs to one worker thread; only the Request* calls may
//   come from other threads. They raise flags the worker applies before its next
//   frame, so a reset never lands in the middle of one.
// - TSdrBandSimulator belongs to the worker too.
// Nothing here allocates per IQ block; a frame allocates its two bin arrays, which
// the frame then shares with whoever holds a copy.
#include "Model.SdrFrame.h"

#include "Dsp.Fft.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace Service::SdrReceiveChain {

using Model::Sdr::TSdrBandSpotOverlay;
using Model::Sdr::TSdrSignalPeak;
using Model::Sdr::TSdrSpectrumFrame;

// A mutex that knows which thread holds it, so the panadapter's lock rule (never
// two of its locks at once, none across a call out) can be checked where the
// calls land. One relaxed atomic store per lock and unlock.
class TSdrTrackedMutex
{
public:
    void lock()
    {
        FMutex.lock();
        FOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    bool try_lock()
    {
        if (!FMutex.try_lock())
            return false;
        FOwner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        return true;
    }
    void unlock()
    {
        FOwner.store(std::thread::id(), std::memory_order_relaxed);
        FMutex.unlock();
    }
    bool IsHeldByCallingThread() const
    {
        return FOwner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    bool IsHeld() const { return FOwner.load(std::memory_order_relaxed) != std::thread::id(); }

private:
    std::mutex FMutex;
    std::atomic<std::thread::id> FOwner{};
};

inline constexpr int kIqRingSize = 131072; // a power of two: indexes wrap by masking
inline constexpr int kFftSize = 8192;
inline constexpr int kDisplayBins = 4096;
inline constexpr int kMinPartialSamples = 512;
// Level of every history value after a reset.
inline constexpr float kResetHistoryDb = -112.0f;

// The symmetric 4-term Blackman-Harris window over N points, and the correction
// 1 / max(1, Σw) that makes a full-scale complex tone read 0 dBFS.
struct TSdrWindow
{
    std::vector<double> Values;
    double GainCorr = 1.0;
};
double WindowValue(int AIndex, int APoints);
TSdrWindow BuildWindow();

// Aligned complex work array of kFftSize values.
struct TAlignedFree
{
    void operator()(std::complex<double>* AP) const noexcept;
};
using TFftBuffer = std::unique_ptr<std::complex<double>[], TAlignedFree>;
TFftBuffer MakeFftBuffer();

class TSdrIqRing
{
public:
    TSdrIqRing();

    // The engine-side decimation (1 when below 1) and the SDRplay swap flag; each
    // intake call reads them once.
    void SetDecimFactor(int AFactor) noexcept { FDecimFactor.store(AFactor, std::memory_order_relaxed); }
    int DecimFactor() const noexcept { return FDecimFactor.load(std::memory_order_relaxed); }
    void SetSdrPlaySwapIq(bool ASwap) noexcept { FSdrPlaySwapIq.store(ASwap, std::memory_order_relaxed); }

    // The engine's IQ sink: interleaved float pairs; a null pointer or a count
    // below 1 is ignored. DC is removed, then the samples are decimated.
    void PushFloatIq(const float* AInterleavedFloatIq, int AComplexPairs) noexcept;
    // The SDRplay intake: separate 16-bit I and Q arrays, scaled by 1/32768.
    void PushSdrPlayIq(const std::int16_t* AXi, const std::int16_t* AXq, int ANumSamples) noexcept;
    // Samples made at the effective rate (the simulator's): no DC removal, no
    // decimation.
    void AppendRaw(const float* AI, const float* AQ, int ACount) noexcept;

    // Empties the ring and clears the intake state.
    void Reset() noexcept;

    // For the lock checks of the engine's tests.
    bool IsLockHeldByCallingThread() const { return FIqRingLock.IsHeldByCallingThread(); }

    int SampleCount() const;
    int WritePos() const;
    // The newest ACount samples, oldest first; false when fewer are held.
    bool CopyNewest(int ACount, float* AI, float* AQ) const;

    // The newest 8192 samples windowed into AOut (kFftSize values); with 512..8191
    // held, the held samples centred with a window of their own and scaled to the
    // full frame's level; false below 512. The ring lock covers the copy only.
    bool ExtractWindowedIq(const TSdrWindow& AWindow, std::complex<double>* AOut) const;

private:
    template <class TSampleAt>
    void Intake(int ACount, TSampleAt ASampleAt) noexcept;

    mutable TSdrTrackedMutex FIqRingLock;
    std::vector<float> FIqRingI;
    std::vector<float> FIqRingQ;
    int FIqWritePos = 0;
    int FIqSampleCount = 0;
    double FDcMeanI = 0;
    double FDcMeanQ = 0;
    double FDecimAccI = 0;
    double FDecimAccQ = 0;
    int FDecimCount = 0;
    std::atomic<int> FDecimFactor{1};
    std::atomic<bool> FSdrPlaySwapIq{false};
    // Scratch of the extraction (the worker's only; kept so a frame does not allocate).
    mutable std::vector<float> FCopyI;
    mutable std::vector<float> FCopyQ;
};

// What a frame is built from: the plan and settings the engine copies under its
// lock, and the clock (milliseconds on a monotonic clock).
struct TSdrFrameInputs
{
    bool UsingHardware = false;
    std::int64_t HwCenterHz = 0;
    std::int64_t HwTuneHz = 0;
    double FftCenterDisplayHz = 0; // |c| < 1: HwCenterHz
    std::int64_t ViewStartHz = 0;
    std::int64_t ViewEndHz = 0;
    double HwSampleRateHz = 0;
    int DecimFactor = 1;
    int SensitivityPct = 60;
    bool RigTransmitting = false;
    bool OverloadDetected = false;
    QString StatusSummary;
    Model::Sdr::TSdrBackendKind Backend = Model::Sdr::sbkSdrPlay;
    QString FamilyBadge = QStringLiteral("SDRPLAY");
    QString DeviceName = QStringLiteral("SDR Panadapter");
    float CurrHwGainDb = 42.0f;
    std::int64_t NowMs = 0;
};

// One display value from a dB array v[0..AMaxIndex] at fractional bin AX: the
// maximum over the pixel's bins when more than 1.05 bins fall on a pixel, else a
// Catmull-Rom interpolation held within its neighbours (never above the highest of
// the four, at most 0.4 dB below the lower of the middle two).
float ResampleBinDb(const float* AValues, int AMaxIndex, double AX, double ABinsPerPixel);

// The peak threshold: floor + 18 − clamp(percent, 10, 100) / 100 × 12.5.
float PeakThresholdDb(float ANoiseFloorDb, int ASensitivityPct);
// Up to 32 peaks of 4096 display values, ascending, at least 36 bins apart, none
// in the first or last 20 bins.
std::vector<TSdrSignalPeak> FindSpectrumPeaks(const float* ABinsDb, float AThresholdDb, std::int64_t AViewStartHz,
                                              std::int64_t AViewEndHz);

// The reference transform: iterative radix-2 decimation in time, forward sign, no
// scaling; AN a power of two. The builder uses FFTW; this checks it.
void FftInPlace(double* ARe, double* AIm, int AN);

class TSdrSpectrumBuilder
{
public:
    TSdrSpectrumBuilder();

    // Plans the 8192-point transform (FFTW_MEASURE, about a quarter of a second a
    // direction) under the DSP library's planner lock, once. A receiver's worker calls
    // it before its frame loop, so the loop never plans and a station that never
    // starts a receiver never pays for it; a builder never prepared plans at its first
    // frame.
    void Prepare();

    // From any thread: applied by the worker before its next frame.
    void RequestHistoryReset() noexcept { FResetHistoryRequested.store(true, std::memory_order_release); }
    void RequestPeakReset() noexcept { FResetPeaksRequested.store(true, std::memory_order_release); }
    // The frame rate reads 24 again until a second has been measured (at a start).
    void RequestFrameRateRestart() noexcept { FRestartFpsRequested.store(true, std::memory_order_release); }

    // One frame from the ring; false (AFrame untouched) while the ring holds fewer
    // than 512 samples.
    bool BuildSpectrumFrame(TSdrIqRing& ARing, const TSdrFrameInputs& AInputs, TSdrSpectrumFrame& AFrame);

    const TSdrWindow& Window() const { return FWindow; }
    // The worker's history, display order (index 0 the lowest frequency).
    const std::vector<float>& SmoothDb() const { return FSmoothFftDb; }
    const std::vector<float>& PeakDb() const { return FPeakFftDb; }
    bool HistoryPrimed() const { return FHistoryPrimed; }

private:
    void ApplyRequests(std::int64_t ANowMs);

    TSdrWindow FWindow;
    std::optional<Dsp::Fft::TComplexFft<double>> FFft;
    TFftBuffer FTimeBuf;
    TFftBuffer FFreqBuf;
    std::vector<float> FSmoothFftDb;
    std::vector<float> FPeakFftDb;
    bool FHistoryPrimed = false;
    int FFrameCounter = 0;
    std::int64_t FLastFpsTick = 0;
    int FMeasuredFps = 24;
    std::atomic<bool> FResetHistoryRequested{true};
    std::atomic<bool> FResetPeaksRequested{false};
    std::atomic<bool> FRestartFpsRequested{true};
};

// Clears the ring now and the builder's history before its next frame.
void ResetDspState(TSdrIqRing& ARing, TSdrSpectrumBuilder& ABuilder) noexcept;

// ---------------------------------------------------------------- simulator

struct TSdrSimSignal
{
    double OffsetHz = 0; // from the plan centre
    double Amplitude = 0; // full scale 1.0
};

inline constexpr int kSimMaxSignals = 12;
// Samples per rotation chunk of the simulator's carriers.
inline constexpr int kSimChunk = 64;

struct TSdrSimSignalTable
{
    std::array<TSdrSimSignal, kSimMaxSignals> Signals{};
    int Count = 0;
};

struct TSdrSimInputs
{
    std::int64_t CenterHz = 0;
    double EffectiveRateHz = 0; // hardware rate / decimation
    std::vector<TSdrBandSpotOverlay> Spots;
    std::int64_t NowMs = 0;
};

// The signals of one call at time t = NowMs / 1000: the band's keyed, steady and
// wandering carriers, then one per spot within 0.46 × fs, 12 at most.
TSdrSimSignalTable BuildSimSignalTable(const TSdrSimInputs& AInputs);

class TSdrBandSimulator
{
public:
    explicit TSdrBandSimulator(std::uint32_t ASeed = 5489u);

    // 8192 samples while the ring holds fewer, else 2048.
    static int SamplesWanted(const TSdrIqRing& ARing);
    // Appends ACount (at most 8192) samples of noise and the table's signals.
    void GenerateSimulatedIq(TSdrIqRing& ARing, const TSdrSimInputs& AInputs, int ACount);

private:
    double Uniform() { return double(FRandom() >> 8) * (1.0 / 16777216.0); }

    std::array<double, 16> FSimPhaseRad{};
    std::mt19937 FRandom;
    std::vector<double> FAccI;
    std::vector<double> FAccQ;
    std::vector<float> FOutI;
    std::vector<float> FOutQ;
    // The powers of one carrier's step rotation over a chunk.
    std::vector<double> FRotC;
    std::vector<double> FRotS;
};

} // namespace Service::SdrReceiveChain
