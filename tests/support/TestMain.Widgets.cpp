// Main of the widget test programs: a QApplication on the offscreen platform.
// Windows with a web view (the band-activity map) start Qt WebEngine: it renders
// in software, and without its sandbox, which refuses to start as root (CI), and
// keeps its shared memory in /tmp, since a container's /dev/shm can be too small.
#include "Support.TestMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArray("1"));
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray("--disable-gpu --disable-dev-shm-usage"));
    return Support::RunAllTests<QApplication>(argc, argv);
}
