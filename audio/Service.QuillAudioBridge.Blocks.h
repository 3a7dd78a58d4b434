#pragma once
// Building blocks of the audio bridge's signal processing: a one-off complex FFT, the
// second-order filter section with the bridge's ranges around the cookbook designs,
// and the adaptive FIFO whose reader follows the clock drift between two sound cards
// with a slowly varying resampling step.
//
// None of them locks or allocates while audio flows (ComputeFft aside, which plans
// per call); the bridge holds its own lock around every call.
#include "Dsp.Biquad.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Service::QuillAudioBridge {

// In place, any AN; nothing happens for AN < 2 or arrays shorter than AN. The inverse
// scales by 1/AN. It plans the transform on every call: a stream keeps a
// Dsp::Fft object of its own instead.
void ComputeFft(std::span<float> ARe, std::span<float> AIm, int AN, bool AInverse);

// The cookbook section with the bridge's limits on frequency and Q.
struct TBiquadFilter : Dsp::TBiquad
{
    // No design touches the state: a running filter redesigned keeps it.
    void ConfigureHighPass(double AFs, double AFc, double AQ);
    void ConfigureLowPass(double AFs, double AFc, double AQ);
    // Gains within 0.02 dB of 0 give the unity filter.
    void ConfigurePeaking(double AFs, double AFc, double AGainDb, double AQ);
    void ConfigureLowShelf(double AFs, double AFc, double AGainDb);
    void ConfigureHighShelf(double AFs, double AFc, double AGainDb);
    void ConfigureNotch(double AFs, double AFc, double AQ);

    // At AFreqHz held within 1 Hz .. 0.49·AFs.
    double MagnitudeSquaredAt(double AFs, double AFreqHz) const;
};

// One producer thread and one consumer share it under the owner's lock.
class TAdaptiveAudioFifo
{
public:
    explicit TAdaptiveAudioFifo(int ACapacitySamples);
    void Clear();
    int Count() const { return FCount; }
    int Capacity() const { return int(FBuf.size()); }
    bool IsPrimed() const { return FPrimed; }
    void PushSamples(const std::int16_t* ASrc, int ANumSamples);
    // Writes exactly AOutSamples samples (silence until primed).
    void PopAdaptiveBlock(std::int16_t* ADest, int AOutSamples, int ATargetFill);
    // Drops the oldest samples beyond AMaxFill and returns how many went. The drift
    // step moves the fill by at most 0.2 %, about a minute for 100 ms: a backlog left
    // by a reader that started after its writer, or by a stall, is better dropped.
    int TrimBacklog(int AMaxFill);

private:
    std::vector<std::int16_t> FBuf;
    int FReadPos = 0;
    int FWritePos = 0;
    int FCount = 0;
    double FFracPhase = 0;
    std::int16_t FLastSample = 0;
    bool FPrimed = false;
};

} // namespace Service::QuillAudioBridge
