#pragma once
// The band-activity window for the screenshot program: 40 sample spots (several
// at one park, one outside the sample class's privileges) on the tile-less map
// with captions and one open popup, at 1280 x 800 and 1024 x 620, one picture
// grouped by band and one with map and grid side by side.
#include <QString>

namespace Screenshot {

// bandactivity-*-light.png / -dark.png. False when one cannot be written.
bool SaveBandActivityWindow(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
