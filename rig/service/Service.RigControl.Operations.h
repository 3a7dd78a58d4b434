#pragma once
// The rig operations of the rig control service (VFOs and frequencies, band
// tuning, mode and filter, RIT, power and transmit), each in two halves:
// - Apply*: what the operation shows at once. It changes the snapshot and the
//   holds (deadlines from ANowTick) and returns its own copy of every value the
//   transceiver write needs, so the write sends what was shown even when later
//   operations change the snapshot before it runs. The service calls it under
//   its lock.
// - Run*: that write, into a command sink, on the service's worker; pauses
//   between writes go through APause (milliseconds), which returns false once the
//   link is given up: the rest of the write is dropped.
// No locks, threads, engine or clock of their own, so both halves are tested as
// plain functions.
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"
#include "Service.RigControl.Snapshot.h"
#include "Service.RigControl.Writers.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Service::RigControl::Operations {

// Whether the loaded rig definition can write AParam.
bool Writable(const IRigCommandSink* ASink, OmniRig::TRigParam AParam);

using Model::RigControl::TCustomCatFamily;
using TPause = std::function<bool(int)>;

// Every frequency an operation shows or sends is at least this.
inline constexpr std::int64_t kMinFreqHz = 10000;
constexpr std::int64_t RaiseToFloor(std::int64_t AHz)
{
    return AHz < kMinFreqHz ? kMinFreqHz : AHz;
}

// ---- VFOs and frequencies ----

// The rig tab's VFO state while no rig is connected; nothing is held.
void ApplyOfflineVfoState(TRigSnapshot& AS, std::int64_t AFreqAHz, std::int64_t AFreqBHz, const QString& AModeA,
                          const QString& AModeB, std::int32_t APassbandHz, bool ASplitEnabled,
                          const QString& AActiveVfo);

struct TVfoSelectWrite
{
    bool VfoB = false;
    bool CurSplit = false;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    QString Model;
    bool UseExt = false;
};
// Holds (the VFO, and both frequencies so the VFO change does not show a stale
// one) only with AEngineActive.
TVfoSelectWrite ApplyActiveVfo(TRigSnapshot& AS, TRigBuildState& AState, bool AVfoB, bool AEngineActive,
                               std::uint64_t ANowTick);
// True when a VFO command was sent.
bool RunActiveVfo(IRigCommandSink* ASink, const TVfoSelectWrite& AW);

struct TFreqWrite
{
    bool VfoB = false;
    bool ActiveRxIsB = false;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    std::int64_t Hz = 0;
};
// False, with nothing changed, while the dial is locked.
bool ApplyVfoFreq(TRigSnapshot& AS, TRigBuildState& AState, bool AVfoB, std::int64_t AFreqHz, std::uint64_t ANowTick,
                  TFreqWrite& AOut);
void RunVfoFreq(IRigCommandSink* ASink, const TFreqWrite& AW);

struct TSwapWrite
{
    std::int64_t NewFreqA = 0; // 0 when nothing was swapped (VFO B empty)
    std::int64_t NewFreqB = 0;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    bool ActiveRxIsB = false;
};
// False, with nothing changed, while the dial is locked.
bool ApplySwapVfoAB(TRigSnapshot& AS, TRigBuildState& AState, std::uint64_t ANowTick, TSwapWrite& AOut);
void RunSwapVfoAB(IRigCommandSink* ASink, const TSwapWrite& AW);

struct TCopyWrite
{
    bool ActiveIsB = false;
    std::int64_t CopyHz = 0;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    bool ActiveRxIsB = false;
};
// Copies the active VFO onto the other one.
TCopyWrite ApplyCopyVfoAtoB(TRigSnapshot& AS, TRigBuildState& AState, std::uint64_t ANowTick);
void RunCopyVfoAtoB(IRigCommandSink* ASink, const TCopyWrite& AW);

struct TSplitWrite
{
    bool Enabled = false;
    std::int64_t FreqA = 0;
    std::int64_t FreqB = 0;
    bool ActiveRxIsB = false;
};
TSplitWrite ApplySplit(TRigSnapshot& AS, TRigBuildState& AState, bool AEnabled, std::uint64_t ANowTick);
void RunSplit(IRigCommandSink* ASink, const TSplitWrite& AW);

// ---- band tuning, mode and filter ----

struct TBandTuneWrite
{
    std::int64_t Hz = 0;
    QString Mode;
    std::int32_t PassbandHz = 0;
    QString Band;
    bool NeedBandSwitch = false;
    bool TargetVfoB = false;
    bool ActiveRxIsB = false;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    QString Model;
    std::uint8_t CivAddr = 0;
    bool UseExt = false;
};
// False, with nothing changed, for a frequency of 0 or less or while the dial is
// locked. An empty band is the band of the frequency.
bool ApplyBandTune(TRigSnapshot& AS, TRigBuildState& AState, const QString& ABand, std::int64_t AFreqHz,
                   const QString& AMode, std::int32_t APassbandHz, bool AForceBandSelect, bool ATargetVfoB,
                   std::uint64_t ANowTick, TBandTuneWrite& AOut);
// The band select first (and a pause for the radio to change band), then mode,
// frequency and passband; a VFO the receiver is not on gets mode and frequency only.
void RunBandTune(IRigCommandSink* ASink, const TBandTuneWrite& AW, const TPause& APause);

struct TModeFilterWrite
{
    QString Mode;
    std::int32_t PassbandHz = 0;
    bool TargetVfoB = false;
    bool ActiveRxIsB = false;
    bool ModeChanged = false;
    std::int64_t CurFreqHz = 0;
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    QString Model;
    std::uint8_t CivAddr = 0;
    bool UseExt = false;
};
// The mode and passband of the active VFO; the dial lock does not apply.
TModeFilterWrite ApplyModeAndFilter(TRigSnapshot& AS, TRigBuildState& AState, const QString& AMode,
                                    std::int32_t APassbandHz, std::uint64_t ANowTick);
// After a mode change the frequency is written again: radios move the dial by
// the mode's carrier offset.
void RunModeAndFilter(IRigCommandSink* ASink, const TModeFilterWrite& AW, const TPause& APause);

// The write goes to the VFO the receiver is on (mode, frequency and passband
// then all apply to what is heard).
bool IsDirectWrite(const IRigCommandSink* ASink, bool ATargetVfoB, bool AActiveRxIsB, TCustomCatFamily AFamily,
                   const QString& AModel);

// ---- RIT, RF power and transmit ----

inline constexpr std::int32_t kMaxRitOffsetHz = 9999;

struct TRitWrite
{
    bool Enabled = false;
    std::int32_t OffsetHz = 0; // clamped to +-kMaxRitOffsetHz
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    std::uint8_t CivAddr = 0;
    bool UseExt = false;
};
// Shown at once without a hold; the next reply corrects it.
TRitWrite ApplyRit(TRigSnapshot& AS, const TRigBuildState& AState, std::int32_t AOffsetHz, bool AEnabled);
void RunRit(IRigCommandSink* ASink, const TRitWrite& AW);
// The CI-V RIT offset body 21 00 d1 d2 s: tens and units, thousands and
// hundreds, then the sign (01 below zero).
QByteArray CivRitOffsetBody(std::int32_t AOffsetHz);

struct TPowerWrite
{
    double Watts = 0;    // whole watts within the rig's range
    double RatedMax = 0; // the rig's rated maximum
    TCustomCatFamily Family = Model::RigControl::ccfNone;
    std::uint8_t CivAddr = 0;
};
// False, with nothing changed, for 0 W or less.
bool ApplyRfPower(TRigSnapshot& AS, TRigBuildState& AState, double AWatts, std::uint64_t ANowTick, TPowerWrite& AOut);
void RunRfPower(IRigCommandSink* ASink, const TPowerWrite& AW);

// The commanded transmit state, used by the rebuild until the engine reports
// its own; going to receive rests the transmit meters at once.
void ApplyPtt(TRigSnapshot& AS, TRigBuildState& AState, bool ATransmit);
void RunPtt(IRigCommandSink* ASink, bool ATransmit);
// Kenwood radios keyed with their data audio input ("TX1;"), released with "RX;".
void RunKenwoodDataAudioPtt(IRigCommandSink* ASink, bool ATransmit);

} // namespace Service::RigControl::Operations
