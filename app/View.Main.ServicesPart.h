#pragma once
// TMainServicesPart: the main window's shell services. It owns the software
// update (service and window behind the shell's update seams: the one start-up
// check, the manual check, a skipped version stored in the operator profile, a
// verified package closing the main window), backup and restore (the service and
// its window; a restore suspends and resumes every live store through the main
// window, and the exit backup runs once while it closes) and the rig-definition
// editor (given the rig service's rigs folder and the current rig; a saved rig
// makes the rig tab reload its definitions; an imported definition file goes
// through the rig service). Its neighbours reach it through TLinks given at
// construction. Main thread only.
#include "Model.ShellSeams.h"
#include "View.Main.Neighbours.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class TMainLifecycle;
class TToolWindowHost;
namespace Storage {
class TBandActivityStorage;
class TConfigStorage;
} // namespace Storage
namespace Service::Backup {
class TBackupRestoreService;
}
namespace View::BackupRestore {
class TBackupRestoreForm;
}
namespace View::RigIniEditor {
class TRigIniEditorForm;
}

class TMainServicesPart
{
public:
    struct TLinks
    {
        std::function<Storage::TConfigStorage*()> ConfigStorage;
        TMainNeighbours Neighbours;
        // A recording (or a paused one) is open: the update offer warns.
        std::function<bool()> RecorderBusy;
        // Stops a recording (it is saved) before the exit backup.
        std::function<void()> StopRecorder;
        // Around a restore of the database file: every live store closes, then reopens.
        std::function<void()> SuspendLiveStorage;
        std::function<void()> ResumeLiveStorage;
        // Closes the hamburger menu (the menu's and the About window's buttons).
        std::function<void()> CloseMenu;
        // Asks for a rig-definition file; empty when none was picked (default: the
        // open-file dialog).
        std::function<QString(QWidget* AParent)> PickRigIniFile;
        std::function<void(const QString& AText, bool AIsError)> ShowMessage;
        // Shows the rig tab (after an import).
        std::function<void()> ShowRigTab;
    };

    // AWindow: the parent of the windows; the update's "ready to install" closes it.
    TMainServicesPart(QWidget& AWindow, TToolWindowHost& AToolWindows, TMainLifecycle& ALifecycle, TLinks ALinks);
    ~TMainServicesPart();
    TMainServicesPart(const TMainServicesPart&) = delete;
    TMainServicesPart& operator=(const TMainServicesPart&) = delete;

    // ---- software update (View.Main.Update.cpp)
    // AManifestSwitch: the start-up switch's manifest address (none: the product's).
    void CreateUpdate(const std::optional<QString>& AManifestSwitch);
    void WireUpdate();
    void DestroyUpdate();
    // The update seams; null before creation and after freeing.
    Model::ShellSeams::IUpdateService* UpdateService() const { return FUpdateService; }
    Model::ShellSeams::IUpdateForm* UpdateForm() const { return FUpdateForm; }
    void TriggerSoftwareUpdateCheck(bool AManual);
    // The menu's and the About window's "Check for updates".
    void btnMenuCheckUpdatesClick();
    // The one start-up check once the window shows (the theme watcher's tick),
    // unless ANoUpdateCheck or the operator profile says no.
    void StartupUpdateCheckTick(bool ANoUpdateCheck);
    // The start-up switch's check, unless the start-up check already ran.
    void CheckForUpdateFromSwitch();

    // ---- backup and restore (View.Main.Backup.cpp)
    void CreateBackupRestore(Storage::TBandActivityStorage* ASettings);
    void WireBackupRestore();
    void DestroyBackupRestore();
    Service::Backup::TBackupRestoreService* BackupService() const { return FBackupService.get(); }
    View::BackupRestore::TBackupRestoreForm* BackupRestoreForm() const { return FBackupRestoreForm.get(); }

    // ---- the rig-definition editor (View.Main.RigIniEditor.cpp)
    void CreateRigIniEditor();
    void WireRigIniEditor();
    // The editor on the rig service's rigs folder, APreferredRigName selected.
    void AttachRigIniEditorFolder(const QString& APreferredRigName);
    View::RigIniEditor::TRigIniEditorForm* RigIniEditorForm() const { return FRigIniEditorForm.get(); }
    // The menu's "Import rig definition": a file picked, then imported.
    void btnMenuImportRigIniClick();

private:
    void HandleUpdateCheckResult(bool AManual, bool AHasUpdate, const Model::ShellSeams::TQuillUpdateManifest& AManifest,
                                 const QString& AError);
    // What the update offer warns of: a recording, a keyed rig.
    QString GetUpdateBusyWarning() const;
    void ImportRigIniFromPath(const QString& ASourcePath, const QString& ADisplayName);
    Storage::TConfigStorage* ConfigStorage() const;

    QWidget& FWindow;
    TToolWindowHost& FToolWindows;
    TMainLifecycle& FLifecycle;
    TLinks FLinks;
    // The update service and window with their seams (View.Main.Update.cpp).
    struct TUpdateParts;
    struct TUpdatePartsDeleter
    {
        void operator()(TUpdateParts* AParts) const;
    };
    std::unique_ptr<TUpdateParts, TUpdatePartsDeleter> FUpdateParts;
    Model::ShellSeams::IUpdateService* FUpdateService = nullptr;
    Model::ShellSeams::IUpdateForm* FUpdateForm = nullptr;
    bool FStartupUpdateChecked = false;
    // The window first: it uses the service and the settings store.
    std::unique_ptr<Service::Backup::TBackupRestoreService> FBackupService;
    std::unique_ptr<View::BackupRestore::TBackupRestoreForm> FBackupRestoreForm;
    // Hidden until opened.
    std::unique_ptr<View::RigIniEditor::TRigIniEditorForm> FRigIniEditorForm;
};
