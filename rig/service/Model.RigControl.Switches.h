#pragma once
// The receiver and transmitter switches that have an on/off command, and each
// family's command for them: the table the service sends from and the rigctld
// server checks against. A null text: the family has no command for it.
#include "Model.RigControl.Types.h"

#include <cstdint>

namespace Model::RigControl {

enum TRigSwitch : std::uint8_t
{
    rswNoiseBlanker,
    rswNoiseReduction,
    rswAutoNotch,
    rswCompressor,
    rswVox,
    rswBreakIn,
    rswTuner,
    rswDialLock
};

struct TSwitchCommands
{
    TRigSwitch Switch;
    const char* YaesuOn;
    const char* YaesuOff;
    const char* KenwoodOn;
    const char* KenwoodOff;
    const char* ElecraftOn;
    const char* ElecraftOff;
    std::uint8_t CivCmd;
    std::uint8_t CivSub;
};

// The switch's row; null for a value outside the table.
const TSwitchCommands* SwitchCommandsOf(TRigSwitch ASwitch);

// Whether the family has a command for the switch (every CI-V radio has).
bool HasSwitchCommand(TCustomCatFamily AFamily, TRigSwitch ASwitch);

} // namespace Model::RigControl
