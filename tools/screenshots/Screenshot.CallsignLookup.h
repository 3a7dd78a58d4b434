#pragma once
// The callsign lookup window for the screenshot program: empty, a US record on the
// details tab with twelve cached callsigns, an international record, the raw JSON
// tab and the diagnostics tab, at its design (and minimum) size 920 x 580 and at
// 1280 x 800, light and dark.
#include <QString>

namespace Screenshot {

// lookup-<state>-<width>-<light|dark>.png. False when one cannot be written.
bool SaveCallsignLookupWindows(const QString& AFolder);

} // namespace Screenshot
