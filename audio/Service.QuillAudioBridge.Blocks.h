#pragma once
// Building blocks of the audio bridge's signal processing: an in-place complex FFT,
// the second-order filter section with its designs (the published Audio EQ Cookbook
// formulas), and the adaptive FIFO whose reader follows the clock drift between two
// sound cards with a slowly varying resampling step.
//
// None of them locks or allocates while audio flows; the bridge holds its own lock
// around every call.
#include <cstdint>
#include <span>
#include <vector>

namespace Service::QuillAudioBridge {

// In place; AN a power of two. Nothing happens for AN < 2 or arrays shorter than AN.
// Single arrays, products in Double stored as Single; the inverse scales by 1/AN.
void ComputeFft(std::span<float> ARe, std::span<float> AIm, int AN, bool AInverse);

struct TBiquadFilter
{
    double B0 = 0, B1 = 0, B2 = 0, A1 = 0, A2 = 0; // divided by a0
    double Z1 = 0, Z2 = 0;                         // transposed direct form II state

    void ResetState() { Z1 = Z2 = 0; }
    void SetUnity()
    {
        B0 = 1;
        B1 = B2 = A1 = A2 = 0;
    }
    // No design touches the state: a running filter redesigned keeps it.
    void ConfigureHighPass(double AFs, double AFc, double AQ);
    void ConfigureLowPass(double AFs, double AFc, double AQ);
    void ConfigurePeaking(double AFs, double AFc, double AGainDb, double AQ);
    void ConfigureLowShelf(double AFs, double AFc, double AGainDb);
    void ConfigureHighShelf(double AFs, double AFc, double AGainDb);
    void ConfigureNotch(double AFs, double AFc, double AQ);

    double ProcessSample(double AX)
    {
        const double y = B0 * AX + Z1;
        Z1 = B1 * AX - A1 * y + Z2;
        Z2 = B2 * AX - A2 * y;
        // Flush what would decay into denormals.
        if (Z1 > -1e-20 && Z1 < 1e-20)
            Z1 = 0;
        if (Z2 > -1e-20 && Z2 < 1e-20)
            Z2 = 0;
        return y;
    }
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
