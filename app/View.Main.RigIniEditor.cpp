// The rig-definition editor in the main window: created once, given the rig
// service's rigs folder and the current rig, opened and toggled from the menu and
// Ctrl+Shift+E, restyled on every theme change; a saved rig makes the rig tab
// reload its definitions and select it.
#include "View.Main.h"

#include "Service.RigControl.h"
#include "View.RigControl.h"
#include "View.RigIniEditor.h"

void TMainForm::CreateRigIniEditor()
{
    FRigIniEditorForm = std::make_unique<View::RigIniEditor::TRigIniEditorForm>(this);
    AttachRigIniEditorFolder(CurrentRigSnapshot().RigModel);
    TToolWindowBinding b;
    b.Window = FRigIniEditorForm.get();
    b.Open = [this] {
        // The folder again before each opening from the menu, without a rig name.
        AttachRigIniEditorFolder(QString());
        FRigIniEditorForm->OpenWindow(CurrentRigSnapshot().RigModel);
    };
    b.Toggle = [this] {
        if (FRigIniEditorForm->isVisible()) {
            FRigIniEditorForm->hide();
            return;
        }
        AttachRigIniEditorFolder(QString());
        FRigIniEditorForm->OpenWindow(CurrentRigSnapshot().RigModel);
    };
    b.ApplyTheme = [this](bool AIsDark) { FRigIniEditorForm->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [this](std::function<void(QObject*)> AHandler) {
        FRigIniEditorForm->OnRequestHelp = std::move(AHandler);
    };
    FToolWindows.Register(Model::MainMenu::twRigIniEditor, std::move(b));
}

void TMainForm::WireRigIniEditor()
{
    FRigIniEditorForm->OnRigSaved = [this](const QString& ASavedRigName, const QString&) {
        Contained("reloading the rig definitions", [&] {
            if (FRigControl)
                FRigControl->ReloadRigDefinitions(ASavedRigName);
        });
    };
}

void TMainForm::AttachRigIniEditorFolder(const QString& APreferredRigName)
{
    if (!FRigIniEditorForm)
        return;
    const Service::RigControl::TRigControlService* service = RigControlService();
    FRigIniEditorForm->AttachRigsFolder(service ? service->GetRigsFolder() : QString(), APreferredRigName);
}
