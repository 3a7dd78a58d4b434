#pragma once
// The self-spot window for the screenshot program: ready with privileges OK, a
// privilege warning, a spot being sent and a mixed result, at the design and
// the smallest size, light and dark.
#include <QString>

namespace Screenshot {

// selfspot-<state>-<width>x<height>-<theme>.png. False when one cannot be written.
bool SaveSelfSpotWindows(const QString& AFolder);

} // namespace Screenshot
