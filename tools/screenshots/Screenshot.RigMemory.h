#pragma once
// The memory presets window for the screenshot program: a list of sample presets
// with one loaded into the editor, at the design size.
#include <QString>

namespace Screenshot {

// memory-light.png / memory-dark.png. False when one cannot be written.
bool SaveMemoryWindow(const QString& AFolder, bool AIsDark);
// memory-repeaterbook-prompt-*.png (the import's prompt) and
// memory-repeaterbook-import-*.png (the window after the import of four repeaters).
bool SaveRepeaterBookImport(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
