#pragma once
// Command-line switches of the main program: a parameter is a switch when it
// begins with "-" or "/" and the rest equals the switch name, ignoring case; it
// may stand anywhere on the line. Switches act on one run and are never stored.
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Model::Switches {

bool HasSwitch(const QStringList& AArguments, QStringView AName);

} // namespace Model::Switches
