#pragma once
// The rig tab's bottom deck in the main window with a cached solar report and
// sample spots in the band-activity grid (one row selected, some outside a
// General licence), and the telemetry window of a connected rig.
#include <QString>

namespace Screenshot {

// rigdeck-<theme>.png and telemetry-<theme>.png. False when one cannot be written.
bool SaveRigConsole(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
