#include "View.Program.h"

#include "Model.Switches.h"
#include "Platform.Signals.h"
#include "Service.Update.h"
#include "View.Main.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

#include <cstdio>
#include <exception>
#include <memory>

namespace {

void DefaultStartupErrorReport(const QString& AText)
{
    std::fprintf(stderr, "Quillhaven: %s\n", AText.toLocal8Bit().constData());
    // Without a screen nobody could answer the box; the line above is the report.
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") ||
        QGuiApplication::platformName() == QStringLiteral("minimal"))
        return;
    QMessageBox::critical(nullptr, QStringLiteral("Quillhaven"),
                          QStringLiteral("Quillhaven could not start:\n\n%1").arg(AText));
}

} // namespace

int RunProgram(const QStringList& AArguments, const TProgramOptions& AOptions)
{
    auto splash = std::make_unique<View::Splash::TSplashHost>(AOptions.SplashClock);
    if (!Model::Switches::HasSwitch(AArguments, u"nosplash"))
        splash->ShowStartupSplash();

    std::unique_ptr<TMainForm> form;
    QString failure;
    try {
        TMainFormOptions options;
        options.Arguments = AArguments;
        options.Splash = splash.get();
        form = std::make_unique<TMainForm>(std::move(options));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!form) {
        // The always-on-top splash must not cover the report.
        splash.reset();
        if (AOptions.ReportStartupError)
            AOptions.ReportStartupError(failure);
        else
            DefaultStartupErrorReport(failure);
        return 1;
    }

    form->show();
    // Ctrl+C in the terminal or the session's end closes the window like its
    // close button, so the rig is released and exit maintenance runs.
    Platform::Signals::TTerminationRequests termination([&form](int) {
        if (form)
            form->close();
    });
    if (AOptions.OnMainFormShown)
        AOptions.OnMainFormShown(*form);
    const int rc = QApplication::exec();
    form.reset();
    // The program never runs the package: it opens the folder that holds it.
    std::function<bool(const QString&)> openFolder = AOptions.OpenFolder;
    if (!openFolder)
        openFolder = [](const QString& AFolder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); };
    Service::Update::LaunchPendingInstaller(openFolder);
    return rc;
}
