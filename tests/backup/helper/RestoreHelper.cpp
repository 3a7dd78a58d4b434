// Restores an archive over the data folder that APPDATA names and kills itself with
// SIGKILL when the restore reaches the named step, so a test can look at what a
// crash at that moment leaves behind.
//   qh_backup_restore_helper <archive.zip> <step>
#include "Service.Backup.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <archive.zip> <step>\n", argv[0]);
        return 2;
    }
    const std::string step = argv[2];
    Service::Backup::TBackupRestoreService service;
    service.SetRestoreStepHook([&](const char* AStep) {
        if (step == AStep)
            std::raise(SIGKILL);
    });
    QString safety, error;
    const bool ok = service.RestoreFromArchive(QString::fromLocal8Bit(argv[1]), false, safety, error);
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return ok ? 0 : 1;
}
