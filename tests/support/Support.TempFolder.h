#pragma once
// Points TMPDIR at a fresh folder of the test's own for the life of the object (made
// under AParent, the current temporary folder by default) and restores it after:
// what a test leaves in the temporary folder shows apart from other test processes',
// and a killed child's leftovers go with the folder.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace Support {

class TTempFolder
{
public:
    explicit TTempFolder(const QString& AParent = QDir::tempPath())
        : FWasSet(qEnvironmentVariableIsSet("TMPDIR")), FOld(qgetenv("TMPDIR")),
          FDir(AParent + QStringLiteral("/qh_tmp_XXXXXX"))
    {
        if (FDir.isValid())
            qputenv("TMPDIR", QFile::encodeName(FDir.path()));
    }
    ~TTempFolder()
    {
        if (FWasSet)
            qputenv("TMPDIR", FOld);
        else
            qunsetenv("TMPDIR");
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    bool IsValid() const { return FDir.isValid(); }
    QString Path() const { return FDir.path(); }
    QStringList Entries() const
    {
        return QDir(FDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

private:
    bool FWasSet;
    QByteArray FOld;
    QTemporaryDir FDir;
};

} // namespace Support
