#pragma once
// Points APPDATA (and XDG_DATA_HOME) at a fresh temporary folder for the life of
// the object, so a test never touches the real data folder; restores both after.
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

private:
    QTemporaryDir FDir;
    QByteArray FOldAppData;
    QByteArray FOldXdg;
    bool FHadAppData;
    bool FHadXdg;
};

} // namespace Support
