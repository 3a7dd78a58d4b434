// The rig-definition editor in the main window: created once, given the rig
// service's rigs folder and the current rig, opened and toggled from the menu and
// Ctrl+Shift+E, restyled on every theme change; a saved rig makes the rig tab
// reload its definitions and select it; a definition file imported from the menu
// goes through the rig service, which validates and copies it.
#include "View.Main.ServicesPart.h"

#include "Model.MainMenu.h"
#include "Service.RigControl.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"
#include "View.RigControl.h"
#include "View.RigIniEditor.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

void TMainServicesPart::CreateRigIniEditor()
{
    FRigIniEditorForm = std::make_unique<View::RigIniEditor::TRigIniEditorForm>(&FWindow);
    AttachRigIniEditorFolder(FLinks.Neighbours.Snapshot().RigModel);
    TToolWindowBinding b;
    b.Window = FRigIniEditorForm.get();
    b.Open = [this] {
        // The folder again before each opening from the menu, without a rig name.
        AttachRigIniEditorFolder(QString());
        FRigIniEditorForm->OpenWindow(FLinks.Neighbours.Snapshot().RigModel);
    };
    b.Toggle = [this] {
        if (FRigIniEditorForm->isVisible()) {
            FRigIniEditorForm->hide();
            return;
        }
        AttachRigIniEditorFolder(QString());
        FRigIniEditorForm->OpenWindow(FLinks.Neighbours.Snapshot().RigModel);
    };
    b.ApplyTheme = [this](bool AIsDark) { FRigIniEditorForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FRigIniEditorForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twRigIniEditor, std::move(b));
}

void TMainServicesPart::WireRigIniEditor()
{
    FRigIniEditorForm->OnRigSaved = [this](const QString& ASavedRigName, const QString&) {
        TMainLifecycle::Contained("reloading the rig definitions", [&] {
            if (View::RigControl::TRigControlController* rig = FLinks.Neighbours.Tab())
                rig->ReloadRigDefinitions(ASavedRigName);
        });
    };
}

void TMainServicesPart::AttachRigIniEditorFolder(const QString& APreferredRigName)
{
    if (!FRigIniEditorForm)
        return;
    const Service::RigControl::TRigControlService* service = FLinks.Neighbours.Rig();
    FRigIniEditorForm->AttachRigsFolder(service ? service->GetRigsFolder() : QString(), APreferredRigName);
}

void TMainServicesPart::btnMenuImportRigIniClick()
{
    if (FLinks.CloseMenu)
        FLinks.CloseMenu();
    QString path;
    if (FLinks.PickRigIniFile) {
        path = FLinks.PickRigIniFile(&FWindow);
    } else {
        QFileDialog dialog(&FWindow, QStringLiteral("Import Corrix Radio Definition (.ini)"));
        dialog.setNameFilters({QStringLiteral("Corrix Radio Definitions (*.ini)"), QStringLiteral("All Files (*)")});
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.trimmed().isEmpty())
        return;
    ImportRigIniFromPath(path, QFileInfo(path).fileName());
}

void TMainServicesPart::ImportRigIniFromPath(const QString& ASourcePath, const QString& ADisplayName)
{
    Service::RigControl::TRigControlService* rig = FLinks.Neighbours.Rig();
    if (!rig)
        return;
    FLifecycle.Trace(QStringLiteral("import ") + ADisplayName);
    // The part lives as long as the window.
    QPointer<QWidget> window(&FWindow);
    // The service validates and copies on its worker and calls back on this thread.
    rig->ImportRigDefinitionFile(
        ASourcePath, ADisplayName, [this, window](bool AOk, const QString& ARigName, const QString& AError) {
            if (!window || FLifecycle.Destroying())
                return;
            TMainLifecycle::Contained("rig-definition import", [&] {
                const auto show = [this](const QString& AText, bool AIsError) {
                    if (FLinks.ShowMessage)
                        FLinks.ShowMessage(AText, AIsError);
                };
                if (!AOk) {
                    show(QStringLiteral("Corrix Import Error:\n") + AError, true);
                    return;
                }
                qsizetype models = 0;
                if (Service::RigControl::TRigControlService* service = FLinks.Neighbours.Rig())
                    models = std::max<qsizetype>(0, service->GetAvailableRigModels().size() - 1);
                if (FLinks.ShowRigTab)
                    FLinks.ShowRigTab();
                show(QStringLiteral("Imported Corrix definition \"%1\" (%2 radio models loaded).")
                         .arg(ARigName)
                         .arg(models),
                     false);
            });
        });
}
