#pragma once
// The program entry: splash, main window, message loop. The caller has made the
// application object; RunProgram returns the process exit code.
#include "View.Splash.h"

#include <QString>
#include <QStringList>

#include <functional>

class TMainForm;

struct TProgramOptions
{
    // Shows a start-up failure to the operator (default: standard error and a
    // message box).
    std::function<void(const QString&)> ReportStartupError;
    // The splash clock (default: the steady clock).
    View::Splash::TSplashClock SplashClock;
    // Called once the main window is built and shown, before the message loop.
    std::function<void(TMainForm&)> OnMainFormShown;
    // Opens the folder of a verified update package after the message loop
    // (default: the desktop's file manager).
    std::function<bool(const QString& AFolder)> OpenFolder;
};

// AArguments: the command line without the program name. 0 after a normal close;
// 1 when the start failed (the report names the failure, e.g. SQLite's text).
int RunProgram(const QStringList& AArguments, const TProgramOptions& AOptions = {});
