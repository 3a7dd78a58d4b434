#pragma once
// State of the rig tab's snapshot presentation: the smoothed needles of the
// meters card and the 120-sample history of the chart card, both fed by every
// applied snapshot, and the count of applied snapshots that paces the outward
// notifications. Main thread only.
#include "Model.RigControl.Records.h"

#include <array>

namespace View::RigControl {

class TRigTabMeters
{
public:
    static constexpr int KHistoryLength = 120;

    TRigTabMeters() { Reset(); }
    // Needles at rest; history of -54 dB, no power, receiving.
    void Reset();
    // The needles move towards the snapshot's readings; while connected the
    // history takes the snapshot as its newest sample.
    void Apply(const Model::RigControl::TRigSnapshot& ASnap, bool AConnected);

    // Smoothed meter fractions 0..1 and the chart history, oldest first.
    double SmoothSMeter() const { return FSmoothSMeter; }
    double SmoothPower() const { return FSmoothPower; }
    double SmoothSwr() const { return FSmoothSwr; }
    int HistCount() const { return FHistCount; }
    const std::array<double, KHistoryLength>& HistSignalDb() const { return FHistSignalDb; }
    const std::array<double, KHistoryLength>& HistPowerPct() const { return FHistPowerPct; }
    const std::array<bool, KHistoryLength>& HistIsTx() const { return FHistIsTx; }

    // Counts one applied snapshot; the count after it.
    int CountApplied() { return ++FAppliedCount; }

private:
    void PushMeterHistory(const Model::RigControl::TRigSnapshot& ASnap);

    double FSmoothSMeter = 0;
    double FSmoothPower = 0;
    double FSmoothSwr = 0;
    std::array<double, KHistoryLength> FHistSignalDb{};
    std::array<double, KHistoryLength> FHistPowerPct{};
    std::array<bool, KHistoryLength> FHistIsTx{};
    int FHistCount = 0;
    int FAppliedCount = 0;
};

} // namespace View::RigControl
