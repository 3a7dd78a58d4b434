#pragma once
// The rig tab's meters, chart and solar cards for the screenshot program, with
// sample readings: the meters at rest and while transmitting, the chart over a
// receive stretch with one transmission, the solar card with a fetched report.
#include <QString>

namespace Screenshot {

// rigcards-light.png / rigcards-dark.png. False when one cannot be written.
bool SaveRigCards(const QString& AFolder, bool AIsDark);

} // namespace Screenshot
