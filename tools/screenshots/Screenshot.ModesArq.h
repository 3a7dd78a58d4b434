#pragma once
// The Modes console on its ARQ Data tab, as the main window creates it: stopped,
// then its directory with three heard stations and a filled quick-log card, then running the outside VARA engine with a link to a scripted VARA TNC on
// loopback (log lines, a chat line each way and a received file), then the native
// engine linked to the built-in demo peer (beacon, call and a chat reply), at the design
// and the minimum size, light and dark.
#include <QString>

namespace Screenshot {

// modes-arq-<stopped|directory|linked|demo>-<width>-<light|dark>.png. False when one cannot be written.
bool SaveModesArqData(const QString& AFolder);

} // namespace Screenshot
