#include "App.Paths.h"
#include "Platform.Crypto.h"
#include "Theme.Manager.h"
#include "View.Program.h"

#include <QApplication>
#include <QLoggingCategory>

#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcMain, "quillhaven.app")

} // namespace

int main(int argc, char** argv)
{
    // Before any library of the program can start OpenSSL.
    Platform::Crypto::EnsureStarted();
    // The web engine of the band-activity map will not start its sandbox as root;
    // there it runs without one (set before the engine starts).
    const bool sandboxOff = ::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    if (sandboxOff)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    if (sandboxOff)
        qCInfo(lcMain) << "started as root: the map's web engine runs without its sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)";
    QApplication::setOrganizationName(QStringLiteral("Quillhaven"));
    QApplication::setApplicationName(QStringLiteral("Quillhaven"));
    QApplication::setApplicationVersion(App::Paths::GetAppVersion());
    QApplication::setFont(Theme::Manager::UiFont(12));
    return RunProgram(QApplication::arguments().mid(1));
}
