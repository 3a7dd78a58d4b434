// Renders the start-up and sign-off splash, the main window and the theme gallery
// (light and dark) to PNG files: qh_shell_screenshots <output folder>. Runs on a
// scratch data folder, so the operator's own data is never touched. A window
// adds its own render function in a file of this folder (Screenshot.Gallery.cpp
// shows how; SaveWithPopups also draws its open drop-downs) and one call below.
// qh_shell_screenshots <output folder> <window>... renders only the named windows
// (backup, help, memory, config, rigctld, remotelog, lookup, panadapter, rigeditor). QH_SCREENSHOT_DATA names the scratch data folder
// (emptied first), so two renders show the same paths and compare pixel for pixel.
#include "Screenshot.Chrome.h"
#include "Screenshot.Config.h"
#include "Screenshot.ContactLog.h"
#include "Screenshot.Gallery.h"
#include "Screenshot.GlassVfo.h"
#include "Screenshot.Hints.h"
#include "Screenshot.MainLayout.h"
#include "Screenshot.Modes.h"
#include "Screenshot.ModesArq.h"
#include "Screenshot.Panadapter.h"
#include "Screenshot.AudioRecorder.h"
#include "Screenshot.QuillAudio.h"
#include "Screenshot.RigCards.h"
#include "Screenshot.RigConsole.h"
#include "Screenshot.BackupRestore.h"
#include "Screenshot.BandActivity.h"
#include "Screenshot.CallsignLookup.h"
#include "Screenshot.RigMemory.h"
#include "Screenshot.RigIniEditor.h"
#include "Screenshot.RemoteLog.h"
#include "Screenshot.Rigctld.h"
#include "Screenshot.RigTab.h"
#include "Screenshot.Help.h"
#include "Screenshot.SelfSpot.h"
#include "Screenshot.Update.h"
#include "View.Main.h"
#include "View.Splash.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The named windows alone, for a before-and-after comparison of one window.
bool SaveOnly(const QStringList& ANames, const QString& AFolder, const QString& ADataPath)
{
    // The windows are drawn in the order of the tests below, whatever the order on the command
    // line. A name that matches none of them is ignored and does not affect the result.
    bool ok = true;
    if (ANames.contains(QStringLiteral("rigeditor"))) {
        {
            // The main window unpacks the bundled definitions into the data folder.
            TMainFormOptions options;
            options.Arguments = {QStringLiteral("-nosplash")};
            // The form is needed only for what its constructor does. It is never shown, and the
            // inner block destroys it before the editor is drawn from the unpacked files.
            TMainForm form(std::move(options));
        }
        ok &= Screenshot::SaveRigIniEditor(AFolder, ADataPath + QStringLiteral("/Quillhaven/Rigs"));
    }
    // The && skips the dark pages when the light ones fail, while &= lets the other named windows
    // still be drawn.
    if (ANames.contains(QStringLiteral("config")))
        ok &= Screenshot::SaveConfigPages(AFolder, false) && Screenshot::SaveConfigPages(AFolder, true);
    // Four pictures runs in a chain: the first that fails ends this group. The import comes last,
    // so presets it saves cannot show up in the plain window's pictures.
    if (ANames.contains(QStringLiteral("memory")))
        ok &= Screenshot::SaveMemoryWindow(AFolder, false) && Screenshot::SaveMemoryWindow(AFolder, true) &&
              Screenshot::SaveRepeaterBookImport(AFolder, false) && Screenshot::SaveRepeaterBookImport(AFolder, true);
    if (ANames.contains(QStringLiteral("freedv")))
        ok &= Screenshot::SaveModesFreeDv(AFolder);
    if (ANames.contains(QStringLiteral("arq")))
        ok &= Screenshot::SaveModesArqData(AFolder);
    if (ANames.contains(QStringLiteral("help")))
        ok &= Screenshot::SaveHelpWindow(AFolder);
    if (ANames.contains(QStringLiteral("backup")))
        ok &= Screenshot::SaveBackupRestoreWindow(AFolder);
    if (ANames.contains(QStringLiteral("rigctld")))
        ok &= Screenshot::SaveRigctldWindows(AFolder);
    if (ANames.contains(QStringLiteral("remotelog")))
        ok &= Screenshot::SaveRemoteLogWindows(AFolder);
    if (ANames.contains(QStringLiteral("lookup")))
        ok &= Screenshot::SaveCallsignLookupWindows(AFolder);
    if (ANames.contains(QStringLiteral("bandactivity")))
        ok &= Screenshot::SaveBandActivityWindow(AFolder, false) && Screenshot::SaveBandActivityWindow(AFolder, true);
    if (ANames.contains(QStringLiteral("modes")))
        ok &= Screenshot::SaveModesConsole(AFolder, false);
    if (ANames.contains(QStringLiteral("panadapter")))
        ok &= Screenshot::SavePanadapterCard(AFolder, false) && Screenshot::SavePanadapterCard(AFolder, true);
    return ok;
}

// Draws the widget into a pixmap and writes it as AName in the folder, which must exist. One line
// per picture goes to stdout, or to stderr when writing fails.
bool Save(QWidget& AWidget, const QString& AFolder, const QString& AName)
{
    const QString path = QDir(AFolder).filePath(AName);
    if (!AWidget.grab().save(path)) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

// The order of the set-up matters. The web engine's variables are set before the application
// object exists, and the data folder is redirected before the first form or store is created.
// Values the caller has already set for the web engine are kept. The exit code is 0 only when
// every requested step reported success.
int main(int argc, char** argv)
{
    // The band-activity map's web engine: software rendering, no sandbox (which
    // refuses to start as root).
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    // Deleted with its contents when main returns, so by default nothing of the run's data is left
    // behind.
    QTemporaryDir scratch;
    QString dataPath = scratch.path();
    if (const QString fixed = qEnvironmentVariable("QH_SCREENSHOT_DATA"); !fixed.isEmpty()) {
        // Everything in the named folder is deleted without asking, so the variable must never
        // point to a folder whose contents matter. Starting empty also makes the stores seed their
        // samples afresh.
        QDir(fixed).removeRecursively();
        QDir().mkpath(fixed);
        dataPath = fixed;
    }
    // Has to come before any form or store is created, as one that looked up its folder earlier
    // could still use the operator's own. The path to the rig definitions further down is built
    // from the same dataPath, so the two must agree.
    qputenv("APPDATA", dataPath.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dataPath + QStringLiteral("/config")).toLocal8Bit());
    if (argc > 2) {
        QStringList names;
        // Index 0 is the program and 1 the output folder, so the window names start at 2. With at
        // least one name the full set below is not drawn.
        for (int i = 2; i < argc; ++i)
            names << QString::fromLocal8Bit(argv[i]);
        return SaveOnly(names, out, dataPath) ? 0 : 1;
    }

    bool ok = true;
    std::uint64_t now = 10000;
    // The clock stands still at 10000, so whatever the splash derives from the time is the same in
    // every run. It reads the variable by reference, so now must outlive both splash forms.
    View::Splash::TSplashClock clock = [&now] { return now; };
    {
        View::Splash::TSplashForm startup(clock);
        startup.UpdateProgress(0.64, QStringLiteral("Binding Contact Logbook && Rig Quick-Entry controllers..."));
        ok &= Save(startup, out, QStringLiteral("splash-startup.png"));
    }
    {
        // The second splash is a new form in its own block, so nothing set for the start-up
        // picture carries over.
        View::Splash::TSplashForm signOff(clock);
        signOff.ConfigureForShutdown(QStringLiteral("dl1abc"));
        signOff.UpdateProgress(0.78, QStringLiteral("73! Station closed cleanly."));
        ok &= Save(signOff, out, QStringLiteral("splash-signoff.png"));
    }
    for (const char* theme : {"light", "dark"}) {
        TMainFormOptions options;
        options.Arguments = {QStringLiteral("-nosplash"), QStringLiteral("-") + QString::fromLatin1(theme)};
        TMainForm form(std::move(options));
        form.show();
        // Lets the window handle its pending show, layout and paint events before it is grabbed.
        QApplication::processEvents();
        ok &= Save(form, out, QStringLiteral("main-%1.png").arg(QString::fromLatin1(theme)));
        form.close();
    }
    // From here each call runs whether or not an earlier one failed, because &= does not
    // short-circuit as && does. One bad picture therefore costs only the exit code, and the rest
    // of the set is still written.
    ok &= Screenshot::SaveMainWindowSizes(out, false);
    ok &= Screenshot::SaveMainWindowSizes(out, true);
    ok &= Screenshot::SavePanadapterCard(out, false);
    ok &= Screenshot::SavePanadapterCard(out, true);
    ok &= Screenshot::SaveGallery(out, false);
    ok &= Screenshot::SaveGallery(out, true);
    ok &= Screenshot::SaveHintOverControl(out, false);
    ok &= Screenshot::SaveHintOverControl(out, true);
    ok &= Screenshot::SaveConfigPages(out, false);
    ok &= Screenshot::SaveConfigPages(out, true);
    // The plain memory pictures come before the import for both themes, so that repeaters saved by
    // the import cannot appear in their lists.
    ok &= Screenshot::SaveMemoryWindow(out, false);
    ok &= Screenshot::SaveMemoryWindow(out, true);
    ok &= Screenshot::SaveRepeaterBookImport(out, false);
    ok &= Screenshot::SaveRepeaterBookImport(out, true);
    ok &= Screenshot::SaveBandActivityWindow(out, false);
    ok &= Screenshot::SaveBandActivityWindow(out, true);
    ok &= Screenshot::SaveCallsignLookupWindows(out);
    ok &= Screenshot::SaveChrome(out, false);
    ok &= Screenshot::SaveChrome(out, true);
    ok &= Screenshot::SaveRigCards(out, false);
    ok &= Screenshot::SaveRigCards(out, true);
    ok &= Screenshot::SaveGlassVfo(out, false);
    ok &= Screenshot::SaveGlassVfo(out, true);
    // Each call opens its own main window on the shared data folder and picks the first tab
    // itself, because settings saved by earlier pictures may still apply.
    ok &= Screenshot::SaveRigTab(out, false);
    ok &= Screenshot::SaveRigTab(out, true);
    ok &= Screenshot::SaveRigConsole(out, false);
    ok &= Screenshot::SaveRigConsole(out, true);
    ok &= Screenshot::SaveRigctldWindows(out);
    ok &= Screenshot::SaveSelfSpotWindows(out);
    ok &= Screenshot::SaveRemoteLogWindows(out);
    ok &= Screenshot::SaveModesConsole(out);
    ok &= Screenshot::SaveModesFreeDv(out);
    ok &= Screenshot::SaveModesArqData(out);
    ok &= Screenshot::SaveContactLogTab(out, false);
    ok &= Screenshot::SaveContactLogTab(out, true);
    ok &= Screenshot::SaveQuillAudioWindows(out);
    ok &= Screenshot::SaveAudioRecorderWindows(out);
    ok &= Screenshot::SaveUpdateWindow(out);
    ok &= Screenshot::SaveHelpWindow(out);
    ok &= Screenshot::SaveBackupRestoreWindow(out);
    // The main windows above unpacked the bundled definitions into the data folder.
    ok &= Screenshot::SaveRigIniEditor(out, dataPath + QStringLiteral("/Quillhaven/Rigs"));
    // A single false from the calls above is enough for exit code 1; the stderr lines tell which
    // picture it was where a path was printed.
    return ok ? 0 : 1;
}
