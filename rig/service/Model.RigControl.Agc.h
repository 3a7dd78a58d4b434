#pragma once
// The AGC settings of the extended-CAT families, one table per command form:
// the code each mode is sent as, the mode each reported code reads as, and the
// order the AGC button steps through. A mode the radio lacks is sent as one of
// its own settings, so it reads back as that setting (super fast as fast).
#include "Model.RigControl.Types.h"

#include <QString>

#include <cstdint>

namespace Model::RigControl {

enum TAgcCommand : std::uint8_t
{
    agcNone,         // no AGC command: the button only changes what is shown
    agcYaesu,        // "GT0n;"; older Kenwood radios answer "GTn;" in the same codes
    agcKenwood,      // "GTnnn;", the AGC time constant
    agcKenwoodTs890, // "GCn;"
    agcElecraft,     // "GTnnn;"
    agcIcom          // CI-V 16 12 nn
};

// The command form a radio takes.
TAgcCommand AgcCommandFor(TCustomCatFamily AFamily, const QString& AModel);
// The code AMode is sent as; an out-of-range mode counts as the nearest one. -1 for agcNone.
int AgcCodeOf(TAgcCommand ACommand, TRigAgcMode AMode);
// The mode a reported code reads as.
TRigAgcMode AgcModeOfCode(TAgcCommand ACommand, std::int64_t ACode);
// The mode after ACurrent in the AGC button's cycle.
TRigAgcMode NextAgcMode(TAgcCommand ACommand, TRigAgcMode ACurrent);
// False where "off" is not one of the radio's settings (Icom: it goes out as slow).
bool HasAgcOff(TAgcCommand ACommand);

} // namespace Model::RigControl
