#pragma once
// TBackupRestoreForm: the tool window that makes, exports, imports, verifies,
// restores, copies and deletes backup archives, keeps the exit backup and retention
// purge options, and shows the operation history. It drives the backup service
// synchronously on the main thread; closing only hides it. It stands in the tool
// window frame (bars look); its cards are two parts (View.BackupRestore.Parts),
// and it runs the actions between them and the service.
#include "Model.Backup.h"
#include "Model.BackupRestoreWindow.h"
#include "View.ToolWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>


namespace Storage {
class TBandActivityStorage;
}
namespace Service::Backup {
class TBackupRestoreService;
}

namespace View::BackupRestore {

class TBackupActionCardPart;
class TBackupListsPart;

using Model::Backup::TBackupArchiveInfo;
using Model::Backup::TBackupHistoryEntry;

// The window's dialogs; each has a default built on the desktop's own.
struct TBackupDialogs
{
    // A path to save to or open, empty when cancelled.
    std::function<QString(QWidget* AParent, const QString& AProposedName)> PickSaveZip;
    std::function<QString(QWidget* AParent)> PickOpenZip;
    // Yes / No with No as the default; AWarning picks the warning look.
    std::function<bool(QWidget* AParent, const QString& AText, bool AWarning)> AskYesNo;
    std::function<void(QWidget* AParent, const QString& AText)> ShowMessage;
    std::function<bool(const QString& AFolder)> OpenFolder;
};

class TBackupRestoreForm : public View::ToolWindow::TToolWindow
{
    Q_OBJECT

public:
    explicit TBackupRestoreForm(QWidget* AParent = nullptr);
    ~TBackupRestoreForm() override;

    void AttachDependencies(Service::Backup::TBackupRestoreService* AService, Storage::TBandActivityStorage* AAppStorage);
    void LayoutResponsiveControls();
    void OpenWindow();
    void ToggleWindow();
    void VerifyAndRefreshAll(bool ALogVerifyOperation, const QString& ASelectPath);
    void ExecuteExitBackupAndPurge();

    Service::Backup::TBackupRestoreService* BackupService() const { return FService; }
    const std::vector<TBackupArchiveInfo>& Archives() const;
    const std::vector<TBackupHistoryEntry>& HistoryEntries() const;
    QString SelectedFilePath() const;
    double SplitRatio() const;
    bool AutoBackupOnExit() const;
    void SetAutoBackupOnExit(bool AValue);
    bool AutoPurgeEnabled() const;
    void SetAutoPurgeEnabled(bool AValue);
    int PurgeRetentionDays() const;
    void SetPurgeRetentionDays(int ADays);

    TBackupDialogs Dialogs;
    // The millisecond tick of the activation rule; steady by default.
    std::function<std::uint64_t()> TickMs;

    // The actions, as their buttons run them.
    void CreateBackupNow();
    void ExportZip();
    void ImportZip();
    void VerifyRefresh();
    void RestoreSelected();
    void PerformRestore(const QString& AZipPath);
    void SaveCopyAs();
    void DeleteSelected();
    void ClearHistory();
    void PurgeNow();
    void RunPurgeNow(int ADays);
    void SelectArchiveRow(int ARow);

protected:
    void ApplyBodyTheme(const Model::Theme::TThemePalette& APalette) override;
    void SaveOnClose() override;
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    static View::ToolWindow::TFrameSpec Spec();
    void SetDefaultDialogs();
    void WireActionCard();
    void WireLists();
    void LoadWindowSettings();
    void SaveWindowSettings();
    void UpdateStatusPill();
    void Repaint();

    Service::Backup::TBackupRestoreService* FService = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    std::uint64_t FLastAutoVerifyTick = 0;
    std::unique_ptr<TBackupActionCardPart> FActions;
    std::unique_ptr<TBackupListsPart> FLists;
};

} // namespace View::BackupRestore
