#include "View.Main.h"

#include "App.Paths.h"

TMainForm::TMainForm(QWidget* AParent) : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillhaven %1").arg(App::Paths::GetAppVersionDisplay()));
    resize(1100, 760);
}

TMainForm::~TMainForm() = default;
