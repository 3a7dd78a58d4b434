#include "Model.Switches.h"

namespace Model::Switches {

bool HasSwitch(const QStringList& AArguments, QStringView AName)
{
    for (const QString& arg : AArguments) {
        if (arg.size() < 2 || (arg.front() != u'-' && arg.front() != u'/'))
            continue;
        if (QStringView(arg).mid(1).compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace Model::Switches
