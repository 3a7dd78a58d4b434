#pragma once
// The backup window for the screenshot program: a Backups folder holding a valid
// archive with recordings, one without, a pre-restore safety archive and a
// damaged file, with a failed restore in the history; at 960 x 684 and 780 x 620,
// light and dark, once with the valid archive selected and once with the damaged one.
#include "App.Paths.h"
#include "Service.Backup.h"
#include "Storage.BandActivity.h"
#include "View.BackupRestore.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTableWidget>

#include <cstdio>

namespace Screenshot {

// Fills the data folder's Backups with the four kinds of archive and a failed
// history row. False when one cannot be made.
inline bool PrepareBackupsFolder()
{
    // One short recording, so the first archive carries audio.
    const QString month = App::Paths::GetRecordingsDir() + QStringLiteral("/2026-06");
    QDir().mkpath(month);
    QFile wav(month + QStringLiteral("/20260620_140512Z_K1ABC_14074_FT8.wav"));
    if (wav.open(QIODevice::WriteOnly)) {
        // A plain 44-byte header of a 16 kHz mono 16-bit file without samples.
        static constexpr unsigned char KHeader[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f',
                                                      'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0,
                                                      0, 0x7D, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
        const QByteArray header(reinterpret_cast<const char*>(KHeader), sizeof KHeader);
        wav.write(header);
        wav.close();
    }
    Service::Backup::TBackupRestoreService service;
    QDateTime at(QDate(2026, 6, 20), QTime(14, 5, 12), Qt::UTC);
    service.SetClock([&at] { return at; });
    Model::Backup::TBackupArchiveInfo info;
    QString error;
    bool ok = service.CreateManagedBackup(false, QStringLiteral("Nightly"), info, error, false);
    at = at.addDays(2).addSecs(3600);
    ok &= service.CreateManagedBackup(true, QStringLiteral("Pre Field-Day #2 (clean)"), info, error, false);
    const QString restored = info.FileName;
    at = at.addDays(1).addSecs(600);
    ok &= service.CreateManagedBackup(true, QStringLiteral("Auto safety snapshot before restoring ") + restored, info, error,
                                      true);
    // A damaged file among them, and a restore of it that failed.
    QFile bad(App::Paths::GetBackupsDir() + QStringLiteral("/Quillhaven_Backup_20260618_091500_Contest_Log.zip"));
    ok &= bad.open(QIODevice::WriteOnly);
    bad.write(QByteArray(4096, 'x'));
    // Its "Created" is the file's time: a fixed one, so two renders are the same.
    bad.flush();
    bad.setFileTime(QDateTime(QDate(2026, 6, 18), QTime(9, 15), Qt::UTC), QFileDevice::FileModificationTime);
    bad.close();
    at = at.addSecs(300);
    QString safety;
    service.RestoreFromArchive(bad.fileName(), false, safety, error);
    if (!ok)
        std::fprintf(stderr, "screenshot: cannot make the backup archives: %s\n", qPrintable(error));
    return ok;
}

// Selects the damaged archive ("corrupt") or the one with recordings.
inline void SelectBackupState(View::BackupRestore::TBackupRestoreForm& AForm, const char* AState)
{
    const bool corrupt = QByteArray(AState) == "corrupt";
    const auto& archives = AForm.Archives();
    for (int row = 0; row < int(archives.size()); ++row) {
        const auto& a = archives[std::size_t(row)];
        if (corrupt ? !a.IsValid : a.Status == Model::Backup::TBackupArchiveStatus::basValid)
            AForm.SelectArchiveRow(row);
    }
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

inline bool SaveBackupPicture(QWidget& AForm, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    if (AForm.grab().save(path)) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
    return false;
}

// backup-<selected|corrupt>-<960x684|780x620>-<light|dark>.png, and
// backup-switched-<light|dark>.png: shown in the other theme, then switched live.
inline bool SaveBackupRestoreWindow(const QString& AFolder)
{
    bool ok = PrepareBackupsFolder();
    Service::Backup::TBackupRestoreService service;
    Storage::TBandActivityStorage settings;
    const auto theme = [](bool ADark) { return ADark ? QStringLiteral("dark") : QStringLiteral("light"); };
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(960, 684), QSize(780, 620)}) {
            for (const char* state : {"selected", "corrupt"}) {
                View::BackupRestore::TBackupRestoreForm form;
                form.AttachDependencies(&service, &settings);
                form.ApplyTheme(dark);
                form.resize(size);
                form.show();
                for (int i = 0; i < 5; ++i)
                    QApplication::processEvents();
                SelectBackupState(form, state);
                ok &= SaveBackupPicture(form, AFolder,
                                        QStringLiteral("backup-%1-%2x%3-%4.png")
                                            .arg(QString::fromLatin1(state))
                                            .arg(size.width())
                                            .arg(size.height())
                                            .arg(theme(dark)));
                form.hide();
            }
        }
        View::BackupRestore::TBackupRestoreForm form;
        form.AttachDependencies(&service, &settings);
        form.ApplyTheme(!dark);
        form.resize(960, 684);
        form.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        SelectBackupState(form, "selected");
        form.ApplyTheme(dark);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        ok &= SaveBackupPicture(form, AFolder, QStringLiteral("backup-switched-%1.png").arg(theme(dark)));
        form.hide();
    }
    return ok;
}

} // namespace Screenshot
