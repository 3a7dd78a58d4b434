#pragma once
// The rig tab's glass VFO display for the screenshot program: receiving,
// transmitting, split with RIT, out of privileges, a saved-memory banner, at
// wide, compact and narrow sizes.
#include <QString>

namespace Screenshot {

// glassvfo-light.png / glassvfo-dark.png (the face is dark in both; the page
// around it follows the theme). False when one cannot be written.
bool SaveGlassVfo(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
