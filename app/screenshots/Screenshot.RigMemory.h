#pragma once
// The memory presets window for the screenshot program: a list of sample presets
// with one loaded into the editor, at the design size.
#include <QString>

namespace Screenshot {

// memory-light.png / memory-dark.png. False when one cannot be written.
bool SaveMemoryWindow(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
