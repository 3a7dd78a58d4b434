#include "App.Paths.h"
#include "Theme.Manager.h"
#include "View.Program.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quillhaven"));
    QApplication::setApplicationName(QStringLiteral("Quillhaven"));
    QApplication::setApplicationVersion(App::Paths::GetAppVersion());
    QApplication::setFont(Theme::Manager::UiFont(12));
    return RunProgram(QApplication::arguments().mid(1));
}
