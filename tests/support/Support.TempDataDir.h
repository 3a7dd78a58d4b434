#pragma once
// Points APPDATA and XDG_DATA_HOME at a fresh temporary folder for the life of the
// object, so a test never touches the real data folder, and XDG_CONFIG_HOME at a
// separate folder beside it, so the key of stored secrets is a test key too.
// Restores all three after.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace Support {

class TTempDataDir
{
public:
    TTempDataDir();
    ~TTempDataDir();
    TTempDataDir(const TTempDataDir&) = delete;
    TTempDataDir& operator=(const TTempDataDir&) = delete;

    // The folder APPDATA points at (the data folder is this + "/Quillhaven").
    QString Root() const { return FDir.path(); }
    QString DataDir() const { return FDir.path() + QStringLiteral("/Quillhaven"); }
    QString DatabasePath() const { return DataDir() + QStringLiteral("/quillhaven.db"); }
    // The folder XDG_CONFIG_HOME points at; outside the data folder.
    QString ConfigHome() const { return FDir.path() + QStringLiteral("/config"); }

private:
    struct TSavedVar
    {
        const char* Name;
        bool WasSet;
        QByteArray Value;
    };
    static TSavedVar Save(const char* AName);
    static void Restore(const TSavedVar& AVar);

    QTemporaryDir FDir;
    TSavedVar FAppData;
    TSavedVar FXdgData;
    TSavedVar FXdgConfig;
};

} // namespace Support
