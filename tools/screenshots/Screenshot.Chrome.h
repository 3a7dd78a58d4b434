#pragma once
// The main window's chrome for the screenshot program: the hamburger menu open,
// the station-configuration warning banner, the audio buttons in each of their
// states, and the About window.
#include <QString>

namespace Screenshot {

// menu-<theme>.png, banner-warning-<theme>.png, banner-audio-<theme>.png,
// about-<theme>.png. False when one cannot be written.
bool SaveChrome(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
