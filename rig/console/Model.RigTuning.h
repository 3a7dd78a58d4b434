#pragma once
// Pure rules of the rig tab's tuning: the frequency floors, the tuning-step
// table with snapping and the raising of small steps, the wheel step by mode,
// which band names take part in band memory, the step buttons' deltas and the
// quiet windows after the tab's own writes. Qt Core only.
#include <QString>

#include <array>
#include <cstdint>

namespace Model::RigTuning {

// Every tuned or snapped frequency is at least this; stepping at least the second.
inline constexpr std::int64_t KTuneFloorHz = 10000;
inline constexpr std::int64_t KStepFloorHz = 30000;
// Where stepping VFO A starts when no frequency is known.
inline constexpr std::int64_t KStepFallbackHz = 14074000;
// The dial-lock banner's life on the VFO display.
inline constexpr std::uint64_t KDialLockBannerMs = 1600;
inline const QString KDialLockBanner = QStringLiteral("DIAL LOCKED \u2022 Click LOCK to tune");

// Quiet windows: after these writes of the tab, the rig's reports are not taken
// for the operator's own actions on the rig.
inline constexpr std::uint64_t KQuietTuneMs = 1800;
inline constexpr std::uint64_t KQuietEqualMs = 1500;
inline constexpr std::uint64_t KQuietBandRecallMs = 2000;
inline constexpr std::uint64_t KQuietMemoryRecallMs = 2200;
inline constexpr std::uint64_t KQuietAutoModeMs = 1400;

// The step buttons -100k, -10k, -1k, -100, +100, +1k, +10k, +100k.
inline constexpr std::array<std::int64_t, 8> KStepButtonDeltasHz = {-100000, -10000, -1000, -100,
                                                                     100,     1000,   10000, 100000};

// The step of a step-combo item (clamped to the table; 0 = automatic).
std::int64_t TuneStepHzForItem(int AItem);
// AFreqHz on the nearest multiple of a step above 1 Hz, then at least the tuning floor.
std::int64_t SnapTuneFreqHz(std::int64_t AFreqHz, std::int64_t AStepHz);
// Automatic wheel step by mode: 100 Hz for CW, CWR, RTTY and packet modes, 5 kHz FM,
// 1 kHz AM, else 500 Hz.
std::int64_t AutoWheelStepHz(const QString& AMode);
// The step in force (automatic by mode when AStepHz <= 0), ten times with Shift.
std::int64_t WheelStepHz(const QString& AMode, std::int64_t AStepHz, bool AShift);
// A step smaller than the tuning step (above 1 Hz) becomes one tuning step of its sign.
std::int64_t PromoteStepDelta(std::int64_t ADeltaHz, std::int64_t AStepHz);
// Base plus delta, at least the stepping floor and at most the frequency bound
// (Model::Numbers::kMaxFrequencyHz), also for a sum beyond the 64-bit range.
std::int64_t SteppedFreqHz(std::int64_t ABaseHz, std::int64_t ADeltaHz);

// The band name of a frequency (that of the band table).
QString BandOfFreqHz(std::int64_t AFreqHz);
// Empty, "GEN" and "Other" (general coverage) have no band memory and never
// count as a band change.
bool IsNoBand(const QString& ABand);
// True when ANewBand is a band and differs from AOldBand (any case).
bool BandChanges(const QString& AOldBand, const QString& ANewBand);

} // namespace Model::RigTuning
