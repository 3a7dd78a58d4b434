/*
 * Builds one made-up release manifest and shows it, or a message in its place, in a new update
 * form for each of four modes and two themes. Each round has its own thread pool, service and
 * form, so no state passes from one picture to the next. The download progress is fed to the form
 * by hand, so the numbers in the picture do not depend on a transfer.
 */
#pragma once
// The update window for the screenshot program: an offered release with notes,
// the download at 40 %, up to date and the check error, light and dark, at its
// fixed size of 560 x 388.
#include "Model.Product.h"
#include "Model.StatusBanners.h"
#include "Service.Update.h"
#include "View.Update.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>

namespace Screenshot {

// update-<available|downloading|uptodate|error>-<light|dark>.png. False when one cannot be written.
inline bool SaveUpdateWindow(const QString& AFolder)
{
    const QString host = Model::Product::Website();
    Model::Update::TQuillUpdateManifest m = Model::Update::TQuillUpdateManifest::CreateEmpty(host);
    m.IsValid = true;
    m.Version = QStringLiteral("0.2.0.0");
    // 50331648 + 314572 = 50646220 bytes, about 48.3 MiB.
    m.FileSize = 48 * 1048576 + 314572;
    m.FileName = QStringLiteral("quillhaven_0.2.0.0_amd64.deb");
    m.Sha256Hex = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    // The ampersand and the angle brackets are there to show whether the notes appear as plain
    // text; read as markup, the word in brackets would vanish.
    m.ReleaseNotes = {QStringLiteral("Rig definitions for three more transceivers"),
                      QStringLiteral("Band map markers grouped when they crowd"),
                      QStringLiteral("Audio bridge keeps its PTT line when the rig reconnects"),
                      QStringLiteral("Backup & restore: faster verification of large archives"),
                      QStringLiteral("Fixes for <odd> callsigns in the contact log")};
    bool ok = true;
    // Shared by all rounds and deleted with its contents when the function returns.
    QTemporaryDir folder;
    for (const bool dark : {false, true}) {
        for (const char* mode : {"available", "downloading", "uptodate", "error"}) {
            // A download that can go nowhere: the page is grabbed before any answer.
            QThreadPool pool;
            Service::Update::TUpdateServiceOptions o;
            o.UpdateHost = host;
            o.ManifestSwitch = QStringLiteral("http://127.0.0.1:9/latest.json");
            o.UpdateFolder = folder.path();
            // The service gets a pointer to the pool, so the pool is declared first and outlives
            // it.
            o.Pool = &pool;
            auto service = std::make_unique<Service::Update::TUpdateService>(o);
            View::Update::TUpdateForm form(host);
            form.AttachService(service.get());
            form.OnRetryManualCheck = [](QObject*) {};
            form.ApplyTheme(dark);
            const QString name = QString::fromLatin1(mode);
            if (name == u"uptodate") {
                form.ShowUpToDate(QStringLiteral("0.1.0.1"));
            } else if (name == u"error") {
                form.ShowCheckError(QStringLiteral("Update server returned HTTP 503."));
            } else {
                // The address is set on a copy, so the shared manifest stays the same for the
                // later rounds.
                Model::Update::TQuillUpdateManifest local = m;
                local.DownloadUrl = QStringLiteral("http://127.0.0.1:9/x.deb");
                // The main window's standard note while downloading; before it the feed's own
                // line (light) and the longest busy warning (dark).
                const QString note = name != u"available" ? Model::StatusBanners::UpdateBusyWarning(false, false)
                                     : dark               ? Model::StatusBanners::UpdateBusyWarning(true, false)
                                                          : QString();
                form.ShowUpdateAvailable(local, note);
            }
            // Handling one event can post another, so several turns are made to let layout and
            // painting settle.
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            if (name == u"downloading") {
                // The click moves the form to its download page. From here to the grab no events
                // are processed, so a queued failure of the download cannot replace that page.
                form.findChild<QPushButton*>(QStringLiteral("btnUpdateInstall"))->click();
                Model::Update::TQuillDownloadProgress p;
                p.TotalBytes = m.FileSize;
                // Multiplying first keeps the integer division exact: 50646220 * 2 / 5 = 20258488,
                // which agrees with the 40 percent set below.
                p.BytesReceived = m.FileSize * 2 / 5;
                p.Percent = 40;
                p.SpeedBytesPerSec = 3.4 * 1048576;
                form.HandleDownloadProgress(p);
            }
            const QString path =
                QDir(AFolder).filePath(QStringLiteral("update-%1-%2.png").arg(name, dark ? "dark" : "light"));
            if (form.grab().save(path)) {
                std::printf("%s\n", qPrintable(path));
            } else {
                std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
                ok = false;
            }
            form.hide();
            // The service goes first, then the wait lets jobs still in the pool finish before the
            // next round starts or the temporary folder is removed.
            service.reset();
            pool.waitForDone();
        }
    }
    return ok;
}

} // namespace Screenshot
