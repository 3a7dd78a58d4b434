#pragma once
// The main window at the sizes where its layout changes, in one theme.
#include <QString>

namespace Screenshot {

// main-<width>x<height>-light.png (or -dark): the minimum size, both sides of the
// 1220 and 1300 width breakpoints, and both sides of the short variant; false
// when a file cannot be written.
bool SaveMainWindowSizes(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
