/*
 * Maps each switch to its on and off CAT texts per radio family and its CI-V command bytes in one
 * constant table. SwitchCommandsOf finds a row by linear search, and HasSwitchCommand builds on it
 * to tell whether a family has a command.
 */
#include "Model.RigControl.Switches.h"

namespace Model::RigControl {

namespace {

constexpr TSwitchCommands kSwitchCommands[] = {
    {rswNoiseBlanker, "NB01;", "NB00;", "NB1;", "NB0;", "NB1;", "NB0;", 0x16, 0x22},
    {rswNoiseReduction, "NR01;", "NR00;", "NR1;", "NR0;", "NR1;", "NR0;", 0x16, 0x40},
    {rswAutoNotch, "BC01;", "BC00;", "NT10;", "NT00;", "NT1;", "NT0;", 0x16, 0x41},
    {rswCompressor, "PR01;", "PR00;", "PR1;", "PR0;", nullptr, nullptr, 0x16, 0x44},
    {rswVox, "VX1;", "VX0;", "VX1;", "VX0;", nullptr, nullptr, 0x16, 0x46},
    {rswBreakIn, "BI1;", "BI0;", nullptr, nullptr, nullptr, nullptr, 0x16, 0x47},
    {rswTuner, "AC001;", "AC000;", "AC110;", "AC000;", nullptr, nullptr, 0x1C, 0x01},
    {rswDialLock, "LK1;", "LK0;", "LK1;", "LK0;", nullptr, nullptr, 0x16, 0x50},
};

} // namespace

const TSwitchCommands* SwitchCommandsOf(TRigSwitch ASwitch)
{
    for (const TSwitchCommands& c : kSwitchCommands)
        if (c.Switch == ASwitch)
            return &c;
    return nullptr;
}

bool HasSwitchCommand(TCustomCatFamily AFamily, TRigSwitch ASwitch)
{
    const TSwitchCommands* c = SwitchCommandsOf(ASwitch);
    if (!c)
        return false;
    switch (AFamily) {
    case ccfYaesuNewCat:
        // The on text alone decides, so a row must give a family both texts or neither: rswBreakIn
        // has null for both Kenwood texts, hence false for that family.
        return c->YaesuOn != nullptr;
    case ccfKenwoodAscii:
        return c->KenwoodOn != nullptr;
    case ccfElecraftAscii:
        return c->ElecraftOn != nullptr;
    case ccfIcomCiV:
        return true;
    default:
        return false;
    }
}

} // namespace Model::RigControl
