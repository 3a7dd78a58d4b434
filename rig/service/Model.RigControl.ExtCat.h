#pragma once
// Replies to the extended CAT queries of the text-based families (Yaesu
// NewCAT, Kenwood, Elecraft), merged into a rig snapshot. A reply may carry
// several answers separated by ";"; each answer is read by the first rule of
// its family whose prefix and length fit. Malformed, truncated or refused
// ("?") answers change nothing but LastCustomReply. Nothing here throws,
// blocks or keeps state.
#include "Model.RigControl.Records.h"
#include "Model.RigControl.Types.h"

#include <QString>

namespace Model::RigControl {

// Dispatches by ASnap.CustomCatFamily: ccfYaesuNewCat to the Yaesu rules,
// ccfElecraftAscii to the Elecraft rules, any other family to the Kenwood
// rules. AReplyText holds one character per received byte. ATxChanged and
// AVfoChanged are set when a transmit-state or VFO-select answer was read;
// AVfoIsB starts as ASnap.IsVfoBActive() and becomes the reported VFO.
void ParseAsciiCatReply(TRigSnapshot& ASnap, const QString& AReplyText, bool& ATxChanged, bool& AVfoChanged,
                        bool& AVfoIsB);
void ParseYaesuNewCatReply(TRigSnapshot& ASnap, const QString& AReplyText, bool& ATxChanged, bool& AVfoChanged,
                           bool& AVfoIsB);

// Yaesu radios with a main and a sub receiver, whose main-side mode answer
// always describes VFO A ("101", "5000", "9000", "2000", "2K" in the name).
bool IsYaesuMainSubModel(const QString& ARigModel);
// Kenwood radios that take repeater shift, offset and tone commands.
bool IsKenwoodRepeaterModel(const QString& ARigModel);

} // namespace Model::RigControl
