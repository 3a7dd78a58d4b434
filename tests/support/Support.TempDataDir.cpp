/*
 * Saves three environment variables before redirecting them and puts them back on destruction.
 * They belong to the whole process, so objects with overlapping lives must end in reverse order of
 * creation.
 */
#include "Support.TempDataDir.h"

#include <QtGlobal>

namespace Support {

TTempDataDir::TSavedVar TTempDataDir::Save(const char* AName)
{
    // Set-but-empty and unset both read as empty, hence the separate flag.
    return {AName, qEnvironmentVariableIsSet(AName), qgetenv(AName)};
}

void TTempDataDir::Restore(const TSavedVar& AVar)
{
    if (AVar.WasSet)
        qputenv(AVar.Name, AVar.Value);
    else
        qunsetenv(AVar.Name);
}

TTempDataDir::TTempDataDir()
    : FAppData(Save("APPDATA")), FXdgData(Save("XDG_DATA_HOME")), FXdgConfig(Save("XDG_CONFIG_HOME"))
{
    qputenv("APPDATA", FDir.path().toUtf8());
    qputenv("XDG_DATA_HOME", (FDir.path() + QStringLiteral("/xdg")).toUtf8());
    qputenv("XDG_CONFIG_HOME", ConfigHome().toUtf8());
}

TTempDataDir::~TTempDataDir()
{
    Restore(FAppData);
    Restore(FXdgData);
    Restore(FXdgConfig);
}

} // namespace Support
