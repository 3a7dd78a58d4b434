// Backup and restore in the main window: the service created once, before its
// window; its two events close and reopen every live store around a restore; the
// window opened from the menu and toggled by Ctrl+Shift+B, restyled on every theme
// change; and the exit step that makes the exit backup and runs the retention
// purge, whose failure never stops the close.
#include "View.Main.ServicesPart.h"

#include "Model.MainMenu.h"
#include "Service.Backup.h"
#include "View.BackupRestore.h"
#include "View.Main.Lifecycle.h"
#include "View.Main.ToolWindows.h"

void TMainServicesPart::CreateBackupRestore(Storage::TBandActivityStorage* ASettings)
{
    FBackupService = std::make_unique<Service::Backup::TBackupRestoreService>();
    FBackupRestoreForm = std::make_unique<View::BackupRestore::TBackupRestoreForm>(&FWindow);
    View::BackupRestore::TBackupRestoreForm* form = FBackupRestoreForm.get();
    form->AttachDependencies(FBackupService.get(), ASettings);
    TToolWindowBinding b;
    b.Window = form;
    b.Open = [form] { form->OpenWindow(); };
    b.Toggle = [form] { form->ToggleWindow(); };
    b.Close = [form] {
        // Closing saves its settings; a hidden window has nothing to save.
        if (form->isVisible())
            form->close();
    };
    b.ApplyTheme = [form](bool AIsDark) { form->ApplyTheme(AIsDark); };
    b.BindRequestHelp = [form](std::function<void(QObject*)> AHandler) { form->OnRequestHelp = std::move(AHandler); };
    FToolWindows.Register(Model::MainMenu::twBackupRestore, std::move(b));
}

void TMainServicesPart::WireBackupRestore()
{
    FBackupService->OnSuspendLiveStorage = [this] {
        if (FLinks.SuspendLiveStorage)
            FLinks.SuspendLiveStorage();
    };
    FBackupService->OnResumeLiveStorage = [this] {
        if (FLinks.ResumeLiveStorage)
            FLinks.ResumeLiveStorage();
    };
    // Once per run while the window closes. An active recording stops first (and
    // is saved), so the archive holds it; the window reports nothing here and a
    // failure (a read-only Backups folder) is contained by the exit maintenance.
    FLifecycle.AddExitStep({QStringLiteral("backup"), [this] {
                                         if (!FBackupRestoreForm)
                                             return;
                                         if (FLinks.StopRecorder)
                                             FLinks.StopRecorder();
                                         FBackupRestoreForm->ExecuteExitBackupAndPurge();
                                     }});
}

void TMainServicesPart::DestroyBackupRestore()
{
    FToolWindows.Unregister(Model::MainMenu::twBackupRestore);
    if (FBackupService) {
        FBackupService->OnSuspendLiveStorage = {};
        FBackupService->OnResumeLiveStorage = {};
    }
    // The window first: it holds the service and the settings store.
    auto form = std::move(FBackupRestoreForm);
    form.reset();
    auto service = std::move(FBackupService);
    service.reset();
}
