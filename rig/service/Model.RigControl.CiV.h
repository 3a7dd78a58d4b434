#pragma once
// Icom CI-V reply frames merged into a rig snapshot, the snapshot's meter
// peak decay, the five-second time-weighted meter windows, and whether a
// memory preset's repeater shift can be set through the radio's CAT or has to
// be made with split. Plain routines: they change what they are given in
// place, never throw and never block. Time is passed in as monotonic ticks in
// milliseconds, so callers choose the clock.
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace Model::RigControl {

// Merges every CI-V frame addressed to the controller (E0h) or broadcast
// (00h) found in AReply; the radio's echo of our request and bytes outside
// frames are skipped. ATxChanged is set when a transmit-state frame was read.
void ParseCivReply(TRigSnapshot& ASnap, const QByteArray& AReply, bool& ATxChanged);

// The first 16 bytes at most as upper-case hex pairs: "FE FE E0 94 15 02 01 20 FD".
QString CivFrameToHex(const QByteArray& AFrame);

// A level sent as four BCD digits (thousands and hundreds in AHigh, tens and
// units in ALow), clamped to 0..255.
int CivBcdLevel(std::uint8_t AHigh, std::uint8_t ALow);

// One step of peak hold: a peak follows a rising reading at once and falls by
// 0.8 dB, 2.5 W or 0.12 SWR per step.
void DecayMeterPeaks(TRigSnapshot& ASnap);

// The readings of one meter over the last five seconds. A reading holds from
// its tick until the next sample's tick (the last one until now).
struct TRollingMeterWindow5s
{
    static constexpr int kCapacity = 512;
    static constexpr std::uint64_t kSpanMs = 5000;

    struct TSample
    {
        std::uint64_t TickMs = 0;
        double Value = 0;
        bool Active = false; // whether the reading counts
    };

    std::array<TSample, kCapacity> Samples{}; // oldest first
    std::int32_t Count = 0;

    void Reset();
    // A tick at or before the last sample's overwrites that sample instead of
    // going back in time; a full window drops its oldest sample.
    void Push(std::uint64_t ATickMs, double AValue, bool AActive);
    // Time-weighted average of the active readings of the five seconds up to
    // ANowTickMs; the last active reading, or ADefaultValue, when no time counts.
    double ComputeAverage(std::uint64_t ANowTickMs, double ADefaultValue) const;
};

// For a preset about to be applied: the repeater offset in hertz, with the
// transmit frequency and split to use. AEmulated is set when split stands in
// for a shift the radio cannot be told (a family without repeater commands,
// or a non-standard offset on a radio that only knows the standard ones).
std::int64_t ResolveRepeaterSplit(const TRigMemoryPreset& APreset, TCustomCatFamily AFamily, const QString& ARigModel,
                                  std::int64_t& ATxFreqHz, bool& ASplit, bool& AEmulated);

} // namespace Model::RigControl
