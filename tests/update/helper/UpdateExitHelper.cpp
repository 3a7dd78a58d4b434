// Downloads a file that is no Linux package from the given feed on the global
// pool, as the program does, and leaves main as soon as the refusal arrives, as
// the program does when it is closed right then: the service goes, then the
// window's object, then the application with its pool, while the download task
// may still be ending on its thread.
//   qh_update_exit_helper <download-url> <ca-file> <update-folder>
#include "Service.Update.h"

#include <QCoreApplication>
#include <QPointer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <download-url> <ca-file> <update-folder>\n", argv[0]);
        return 2;
    }
    using namespace Service::Update;
    const QString url = QString::fromLocal8Bit(argv[1]);
    const QString host = QStringLiteral("quillhaven.example");
    TUpdateServiceOptions options;
    options.UpdateHost = host;
    // The switch admits the feed on loopback.
    options.ManifestSwitch = url;
    options.CaFile = QString::fromLocal8Bit(argv[2]);
    options.UpdateFolder = QString::fromLocal8Bit(argv[3]);
    options.AppVersion = QStringLiteral("1.0");
    auto service = std::make_unique<TUpdateService>(options);
    // The update window's callbacks hold a guarded pointer to the window.
    auto window = std::make_unique<QObject>();
    QPointer<QObject> self(window.get());
    TQuillUpdateManifest manifest = TQuillUpdateManifest::CreateEmpty(host);
    manifest.IsValid = true;
    manifest.Version = QStringLiteral("2.0");
    manifest.DownloadUrl = url;
    manifest.FileName = QStringLiteral("quillhaven_2.0_all.deb");
    manifest.Sha256Hex = QString(64, u'a');
    QString error;
    service->DownloadInstallerAsync(
        manifest, [self](const TQuillDownloadProgress&) { (void)self.isNull(); },
        [self, &error](bool, bool, const QString&, const QString& AError) {
            if (self)
                error = AError;
            QCoreApplication::quit();
        });
    QCoreApplication::exec();
    service.reset();
    window.reset();
    std::printf("%s\n", qPrintable(error));
    return error == QLatin1String("Downloaded file is not a valid Linux installer package.") ? 0 : 1;
}
