#include "View.Main.h"

#include "App.Paths.h"
#include "Storage.Config.h"

TMainForm::TMainForm(QWidget* AParent) : QMainWindow(AParent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Quillhaven %1").arg(App::Paths::GetAppVersionDisplay()));
    resize(1100, 760);

    // Every store opens the shared database file of the data folder.
    FConfigStorage = std::make_unique<Storage::TConfigStorage>(QString());
}

TMainForm::~TMainForm()
{
    FConfigStorage.reset();
}
