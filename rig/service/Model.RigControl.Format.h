#pragma once
// Frequency, offset and meter texts, meter scales and frequency parsing shared
// by every view of rig values. Pure functions; numbers in texts use the
// invariant format.
#include "Model.RigControl.Types.h"

#include <QString>

#include <cstdint>
#include <span>

namespace Model::RigControl {

// One (raw, value) point of a meter scale; scales list them in ascending raw order.
struct TMeterScalePoint
{
    double Raw = 0;
    double Value = 0;
};

// "14.074.000"; a negative frequency gets "-" in front.
QString FormatFreqDottedHz(std::int64_t AFreqHz);
// MHz with five decimals: "14.07400".
QString FormatFreqMHz(std::int64_t AFreqHz);
// "-120", "+0", "+50".
QString FormatSignedOffsetHz(std::int32_t AOffsetHz);
// "+1.5 kHz", "-0.3 kHz".
QString FormatSignedKHz(double AKHz);

// S-meter values are dB relative to S9 (-73 dBm); one S unit is 6 dB, so -54 is S0.
QString SignalDbToSUnitsText(double ADbOverS9);
std::int32_t SignalDbToDbm(double ADbOverS9);
// Bar fraction: S0 left end, S9 the middle, S9+60 dB the right end.
double SMeterFraction(double ADbOverS9);
double SwrMeterFraction(double ASwr);

// Linear between points, the first value at or below the first raw, the last
// value beyond the last raw, 0 without points. ALast is the index of the final
// point (-1 for none).
double InterpolateMeterScale(double AX, const TMeterScalePoint* APoints, int ALast);
double InterpolateMeterScale(double AX, std::span<const TMeterScalePoint> APoints);

// Nearest multiple of the step, halves up; unchanged for a step below 2 or f <= 0.
std::int64_t SnapFreqToStep(std::int64_t AFreqHz, std::int64_t AStepHz);
// Operator-typed frequency ("14.074", "7,185 MHz", "14.074.000", "600 Hz") in Hz;
// 0 when the text holds no frequency or one above Model::Numbers::kMaxFrequencyHz.
std::int64_t ParseFrequencyTextHz(const QString& AText);

double ReflectedPowerWatts(double AForwardWatts, double ASwr);
double SwrToReturnLossDb(double ASwr);

} // namespace Model::RigControl
