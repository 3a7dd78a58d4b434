#pragma once
// Putting one memory preset on the radio, in the two halves of the rig
// operations (Service.RigControl.Operations.h):
// - ApplyMemoryPreset shows the preset at once: both VFOs, modes, passband,
//   split, RIT/XIT, the receiver switches, antenna, power and the repeater
//   settings go into the snapshot, held for the preset hold time, and the
//   values the radio needs are returned.
// - RunMemoryPreset is the timed CAT sequence on the worker: VFO A, band,
//   modes, frequencies, split, passband, RIT/XIT, then (with extended CAT) the
//   receiver settings and the repeater. Between steps the radio is given time
//   through APause (35 ms after the VFO selection, 90 or 80 ms after the band,
//   65 ms after the modes, 25 ms before the passband); a pause that answers
//   false ends the sequence there (the link is going down).
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"
#include "Service.RigControl.Snapshot.h"
#include "Service.RigControl.Writers.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace Service::RigControl::Operations {

using Model::RigControl::TRigMemoryPreset;

// Milliseconds; false ends the sequence.
using TSequencePause = std::function<bool(int)>;

struct TPresetWrite
{
    std::int64_t TargetFreqA = 0;
    std::int64_t TargetFreqB = 0; // 0: VFO B is left alone
    QString ModeClean;
    QString SubModeClean;
    std::int32_t TargetPb = 0;
    bool WantSplit = false;
    bool WantRit = false;
    std::int32_t WantRitHz = 0;
    bool WantXit = false;
    int PreCode = 0;
    int WantAttDb = 0;
    Model::RigControl::TRigAgcMode WantAgc = Model::RigControl::ramOff;
    bool WantNb = false;
    bool WantNr = false;
    bool WantAnf = false;
    bool WantTuner = false;
    int AntNum = 0;
    QString TargetBandStr;
    bool NeedBandSelect = false;
    bool PrevWasVfoB = false;
    QString RigModelStr;
    Model::RigControl::TCustomCatFamily Fam = Model::RigControl::ccfNone;
    std::uint8_t CivAddr = 0;
    bool UseExt = false;
    double RatedMax = 0;
    double ClampedPowerW = 0; // 0: no power command
    bool IsFmPreset = false;
    // The repeater settings are written (an FM preset, or one with a shift or tone).
    bool WriteRepeater = false;
    Model::RigControl::TRigDuplexMode WantDuplex = Model::RigControl::rdmSimplex;
    std::int64_t WantRptOffsetHz = 0;
    bool UseSplitForRepeater = false;
    Model::RigControl::TRigToneMode WantToneMode = Model::RigControl::rtmOff;
    double WantTxToneHz = 100.0;
    double WantRxToneHz = 100.0;
    std::int32_t WantDcsCode = 23;
    QString WantDcsPol = QStringLiteral("NN");
    bool DcsUnsupported = false;
    int YaesuAgcCode = 0;
    int YaesuAttCode = 0;
};

// False, with nothing changed, for a preset without a positive VFO A frequency.
bool ApplyMemoryPreset(TRigSnapshot& AS, TRigBuildState& AState, const TRigMemoryPreset& APreset,
                       std::uint64_t ANowTick, TPresetWrite& AOut);
void RunMemoryPreset(IRigCommandSink* ASink, const TPresetWrite& AW, const TSequencePause& APause);

} // namespace Service::RigControl::Operations
