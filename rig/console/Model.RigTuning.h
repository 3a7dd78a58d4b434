#pragma once
// Pure rules of the rig tab's tuning: the frequency floors, the tuning-step
// table with snapping and the raising of small steps, the wheel step by mode,
// which band names take part in band memory, the step buttons' deltas, the
// quiet windows after the tab's own writes, and the tuning decision itself
// (DecideTuning), which the tab only applies. Qt Core only.
#include "Model.RigControl.Records.h"
#include "Model.RigModeLock.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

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

// The filter combo's item for a passband in a mode: the first preset (wide,
// normal, narrow) within 60 Hz of it, else 3, the "BW" item of that passband.
int FilterItemForPassband(const QString& AMode, std::int32_t APassbandHz);

// ---- the tuning decision

enum TTuneRequestKind
{
    trkTune,         // the central step as asked: TargetVfoB, FreqHz, Mode, ForceBandSelect, UpdateFreqEntry
    trkQsyEntry,     // the frequency entry's Text on the active VFO, on the tuning step
    trkSpot,         // a spot's FreqKHz and operating Mode on the active VFO, on the tuning step
    trkStep,         // TargetVfoB stepped by DeltaHz (a step button)
    trkWheel,        // TargetVfoB stepped by Notches of the wheel step of its mode, ten times with Shift
    trkExternalFreq, // a rigctld client's FreqHz for TargetVfoB: no tuning step, 30 kHz floor
    trkBandRecall,   // a band button's caption in Text
    trkMemoryRecall, // Preset
    trkModeSelect,   // the mode combo's Mode with the filter combo's Filter item, for the active VFO
    trkExternalMode, // a rigctld client's Mode and PassbandHz (0 = the mode's default) for the active VFO
    trkRigDialMoved, // the rig's own dial took the active VFO to FreqHz, in Mode with PassbandHz
};

struct TTuneRequest
{
    TTuneRequestKind Kind = trkTune;
    bool TargetVfoB = false;
    std::int64_t FreqHz = 0;
    double FreqKHz = 0;
    std::int64_t DeltaHz = 0;
    int Notches = 0;
    bool Shift = false;
    QString Text;
    QString Mode;
    std::int32_t PassbandHz = 0;
    // The filter combo's item: 0 wide, 1 normal, 2 narrow, 3 the "BW" item of the current passband.
    int Filter = 1;
    bool ForceBandSelect = false;
    bool UpdateFreqEntry = false;
    Model::RigControl::TRigMemoryPreset Preset;
};

// One band's remembered state.
struct TBandState
{
    std::int64_t FreqHz = 0;
    QString Mode;
    std::int32_t PassbandHz = 0;
};
// Reads a band's remembered state; false when there is none.
using TBandMemoryLookup = std::function<bool(const QString& ABand, TBandState& AState)>;

struct TTuneInput
{
    // The tab's copy of the rig state, and the service's newest (a step's base while online).
    Model::RigControl::TRigSnapshot Snap;
    Model::RigControl::TRigSnapshot RigSnap;
    // A rig connected or connecting.
    bool Online = false;
    // The tuning step, 0 = automatic.
    std::int64_t TuneStepHz = 0;
    Model::RigModeLock::TModeLockState Locks;
    Model::RigModeLock::TAutoModeState AutoMode;
    // Empty: no band memory (no settings store).
    TBandMemoryLookup BandMemory;
    TTuneRequest Request;
};

// What goes to the rig while online.
enum TRigWrite
{
    rwNone,
    rwSetFreq,     // SetFreqA or SetFreqB of FreqHz
    rwTuneBand,    // TuneBandModeAndFreq (Band, FreqHz, Mode, PassbandHz, ForceBandSelect, TargetVfoB)
    rwSetMode,     // SetModeAndFilter (Mode, PassbandHz)
    rwApplyPreset, // ApplyMemoryPreset (Preset), online or not
};

// How the frequency entry follows: not, only when it has no focus and differs, or replaced.
enum TEntryUpdate
{
    euNone,
    euFollow,
    euReplace,
};

struct TTuneDecision
{
    // False: nothing is tuned (a Banner may still show).
    bool Act = false;
    QString Banner;
    std::uint64_t BannerMs = 0;

    bool TargetVfoB = false;
    bool TargetActive = false;
    std::int64_t FreqHz = 0;
    QString Mode;
    std::int32_t PassbandHz = 0;
    QString Band;
    bool ForceBandSelect = false;
    bool ModeChanged = false;
    // The state of the band being left (when in a band), remembered before the tune.
    std::optional<TBandState> RememberLeft;
    // The automatic mode's segment key and override after the decision.
    Model::RigModeLock::TAutoModeState AutoMode;
    bool UpdateKeypadTitle = false;
    // The mode and filter combos follow Mode and PassbandHz.
    bool SyncCombos = false;
    TEntryUpdate Entry = euNone;
    // The quiet window to open (online only; 0 = none).
    std::uint64_t QuietMs = 0;
    TRigWrite RigWrite = rwNone;
    // trkMemoryRecall: the preset as the locks let it go to the rig.
    Model::RigControl::TRigMemoryPreset Preset;
};

// The tuning decision: the request against the tab's rig state, the tuning step,
// band memory, the band conventions and the mode locks. Reads band memory
// through Input.BandMemory and changes nothing.
TTuneDecision DecideTuning(const TTuneInput& AInput);

// VFO B's mode, or A's while B has none.
QString ModeBOrA(const Model::RigControl::TRigSnapshot& ASnap);

} // namespace Model::RigTuning
