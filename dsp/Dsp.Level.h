#pragma once
// Level kernels: a peak envelope follower with separate attack and release, and an
// automatic gain control that holds a signal's envelope at a target level.
#include <algorithm>
#include <cmath>

namespace Dsp {

// The one-pole smoothing coefficient (the share of the old value kept each sample)
// for a time constant in seconds: after that time a step is 63 % followed.
inline double SmoothingCoefficient(double ATimeConstantSec, double ASampleRate)
{
    if (ATimeConstantSec <= 0 || ASampleRate <= 0)
        return 0;
    return std::exp(-1.0 / (ATimeConstantSec * ASampleRate));
}

class TEnvelopeFollower
{
public:
    // Coefficients in 0 .. 1 (SmoothingCoefficient): kept share while the magnitude
    // is above the envelope (attack) and below it (release).
    TEnvelopeFollower(double AAttack, double ARelease) : FAttack(AAttack), FRelease(ARelease) {}

    double Process(double AX)
    {
        const double mag = std::fabs(AX);
        const double k = mag > FValue ? FAttack : FRelease;
        FValue = k * FValue + (1 - k) * mag;
        return FValue;
    }
    double Value() const { return FValue; }
    void Reset(double AValue = 0) { FValue = AValue; }

private:
    double FAttack;
    double FRelease;
    double FValue = 0;
};

// Output = input × gain, gain = target / envelope, at most AMaxGain; below AFloor
// (silence) the gain stays where it was, so noise is not pulled up between words.
class TAgc
{
public:
    struct TSettings
    {
        double TargetLevel = 0.5;
        double Attack = 0.99;    // envelope coefficients, see TEnvelopeFollower
        double Release = 0.9999;
        double MaxGain = 1000;
        double Floor = 1e-6;
    };

    explicit TAgc(const TSettings& ASettings)
        : FSettings(ASettings), FEnvelope(ASettings.Attack, ASettings.Release)
    {
    }

    double Process(double AX)
    {
        const double env = FEnvelope.Process(AX);
        if (env > FSettings.Floor)
            FGain = std::min(FSettings.MaxGain, FSettings.TargetLevel / env);
        return AX * FGain;
    }
    double Gain() const { return FGain; }
    void Reset()
    {
        FEnvelope.Reset();
        FGain = 1;
    }

private:
    TSettings FSettings;
    TEnvelopeFollower FEnvelope;
    double FGain = 1;
};

} // namespace Dsp
