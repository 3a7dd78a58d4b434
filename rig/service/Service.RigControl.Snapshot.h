#pragma once
// Building the rig snapshot from what the CAT engine reports, with the
// optimistic holds of values the operator has just written, the five-second
// meter averages and the merging of extended-CAT replies. Plain functions over
// plain records: no locks, no engine calls, time passed in as monotonic ticks
// (milliseconds), so the service calls them under its lock and tests drive
// them with any clock.
#include "Model.RigControl.CiV.h"
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"
#include "OmniRig.CustomRig.h"
#include "OmniRig.RigCmds.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace Service::RigControl {

using Model::RigControl::TCorrixSlot;
using Model::RigControl::TCorrixSlotConfig;
using Model::RigControl::TRigSnapshot;
using Model::RigControl::TRollingMeterWindow5s;

// Monotonic milliseconds.
using TRigTickClock = std::function<std::uint64_t()>;
std::uint64_t SteadyTickMs();

// Hold times of the rig operations, in milliseconds.
namespace HoldMs {
inline constexpr std::uint64_t VfoChangeFreq = 950;
inline constexpr std::uint64_t SingleFreq = 1500;
inline constexpr std::uint64_t VfoCopyOrSplit = 1500;
inline constexpr std::uint64_t VfoSelect = 1800;
inline constexpr std::uint64_t PowerSet = 2500;
inline constexpr std::uint64_t Repeater = 2800;
inline constexpr std::uint64_t ModeFilter = 3200;
inline constexpr std::uint64_t MemoryPreset = 3200;
inline constexpr std::uint64_t BandTune = 3500;
} // namespace HoldMs

// A deadline of 0 means no hold; a hold runs until its deadline has passed.
constexpr bool HoldRuns(std::uint64_t AUntilTick, std::uint64_t ANowTick)
{
    return AUntilTick != 0 && ANowTick < AUntilTick;
}

// Values written by operations and held over what the rig reports.
struct TRigPendingHolds
{
    QString ActiveVfo;
    std::uint64_t VfoUntilTick = 0;
    std::int64_t FreqAHz = 0;
    std::uint64_t FreqAUntilTick = 0;
    std::int64_t FreqBHz = 0;
    std::uint64_t FreqBUntilTick = 0;
    QString ModeA;
    std::uint64_t ModeUntilTick = 0;
    QString ModeB;
    std::uint64_t ModeBUntilTick = 0;
    std::int32_t PassbandHz = 0;
    std::uint64_t PassbandUntilTick = 0;
    bool Split = false;
    std::uint64_t SplitUntilTick = 0;
    double PowerWatts = 0;
    std::uint64_t PowerUntilTick = 0;
    std::uint64_t RepeaterUntilTick = 0;
    QString DuplexShift = QStringLiteral("SIMPLEX");
    std::int64_t RepeaterOffsetHz = 0;
    Model::RigControl::TRigToneMode ToneMode = Model::RigControl::rtmOff;
    double CtcssToneHz = 100.0;
    double RxCtcssToneHz = 100.0;
    std::int32_t DcsCode = 23;
    QString DcsPolarity = QStringLiteral("NN");
};

// Everything the rebuild keeps between calls besides the snapshot itself.
struct TRigBuildState
{
    TRigPendingHolds Holds;
    // Transmit state and active VFO as last reported by an extended-CAT reply.
    bool CatTxKnown = false;
    bool CatTxState = false;
    bool CatVfoKnown = false;
    bool CatVfoIsB = false;
    TRollingMeterWindow5s SignalAvgWin;
    TRollingMeterWindow5s PowerAvgWin;
    TRollingMeterWindow5s SwrAvgWin;
    double LastRxSignalDb = -54.0;
    std::uint64_t LastPollTick = 0;
    bool ExtendedCatEnabled = true;
    double MaxPowerWatts = 100.0;
    // What this connection has read of the radio. Until the frequency and the mode
    // (those the definition can read) have come, the link reads connecting: the
    // snapshot still holds the offline VFO state, which is not the radio's, and a
    // receiver must not take it for the radio's first report.
    bool FreqReported = false;
    // The mode text of each VFO was reported or written on this connection; before
    // that a finer name kept from the offline state gives way to the radio's mode.
    bool ModeAFromLink = false;
    bool ModeBFromLink = false;
};

// What the rebuild reads from the engine before it takes the service's lock.
struct TRigEngineReading
{
    TCorrixSlot Slot = Model::RigControl::crxRig1;
    TCorrixSlotConfig Config;
    bool EngineActive = false;
    bool HasRig = false;
    std::int32_t LoadedRigCount = 0;
    OmniRig::TRigCtlStatus Status = OmniRig::stDisabled;
    QString StatusStr = QStringLiteral("Disconnected");
    QString RigType;
    std::uint32_t ReadableMask = 0;
    std::uint32_t WritableMask = 0;
    // Readable parameters whose status command the radio left unanswered.
    std::uint32_t UnansweredMask = 0;
    bool CivSelectedVfo = false; // UsesCivSelectedVfoFrequency
    OmniRig::TRigParam Vfo = OmniRig::pmNone;
    std::int64_t FreqA = 0;
    std::int64_t FreqB = 0;
    std::int64_t Freq = 0;
    OmniRig::TRigParam Mode = OmniRig::pmNone;
    OmniRig::TRigParam Split = OmniRig::pmNone;
    OmniRig::TRigParam Tx = OmniRig::pmNone;
    OmniRig::TRigParam Rit = OmniRig::pmNone;
    OmniRig::TRigParam Xit = OmniRig::pmNone;
    std::int32_t RitOffset = 0;
    bool PitchReadable = false;
    std::int32_t Pitch = 0;
    bool PortOpen = false;
    // A TCP connect is still running: not yet a port error.
    bool PortConnecting = false;
    QString PortErrorText;
    bool Rts = false;
    bool Dtr = false;
    bool Cts = false;
    bool Dsr = false;
    bool Rlsd = false;
};

// Clears every hold and the reported transmit and VFO state.
void ResetPendingHolds(TRigBuildState& AState);
// A new connection: nothing has been read from the radio yet.
void BeginConnection(TRigBuildState& AState);
// The meters at rest, with their peaks: no radio is heard.
void SetMetersIdle(TRigSnapshot& ASnap);
// Empties the meter windows and puts the snapshot's averages at rest.
void ResetMeterWindows(TRigBuildState& AState, TRigSnapshot& ASnap);
// Feeds the windows with the snapshot's meters and writes the averages back.
void UpdateRollingMeters(TRigBuildState& AState, TRigSnapshot& ASnap, std::uint64_t ANowTick);

// Rebuilds AS from the engine reading, applying and ending holds.
void BuildSnapshot(TRigSnapshot& AS, TRigBuildState& AState, const TRigEngineReading& AR, std::uint64_t ANowTick,
                   bool AParamsChanged, const QDateTime& ANowUtc);

struct TCustomReplyMerge
{
    bool TxSeen = false;
    bool TxChanged = false; // the transmit state differs from before the reply
    bool Transmitting = false;
};

// Parses one extended-CAT reply by the snapshot's family into AS, then applies
// the repeater, VFO, passband and power holds and the meters.
TCustomReplyMerge MergeCustomReply(TRigSnapshot& AS, TRigBuildState& AState, const QByteArray& AReply,
                                   std::uint64_t ANowTick, const QDateTime& ANowUtc);

} // namespace Service::RigControl
