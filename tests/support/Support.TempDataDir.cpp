#include "Support.TempDataDir.h"

#include <QtGlobal>

namespace Support {

TTempDataDir::TTempDataDir()
    : FOldAppData(qgetenv("APPDATA")), FOldXdg(qgetenv("XDG_DATA_HOME")),
      FHadAppData(qEnvironmentVariableIsSet("APPDATA")), FHadXdg(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
{
    qputenv("APPDATA", FDir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (FDir.path() + QStringLiteral("/xdg")).toUtf8());
}

TTempDataDir::~TTempDataDir()
{
    if (FHadAppData)
        qputenv("APPDATA", FOldAppData);
    else
        qunsetenv("APPDATA");
    if (FHadXdg)
        qputenv("XDG_DATA_HOME", FOldXdg);
    else
        qunsetenv("XDG_DATA_HOME");
}

} // namespace Support
