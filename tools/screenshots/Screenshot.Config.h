#pragma once
// The configuration window for the screenshot program: one picture per page at
// the design size, with a sample station in the scratch data folder.
#include <QString>

namespace Screenshot {

// config-<page>-light.png / config-<page>-dark.png for every page (profile,
// defaults, callsigns, locations, services), with sample rows. False when one
// cannot be written.
bool SaveConfigPages(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
