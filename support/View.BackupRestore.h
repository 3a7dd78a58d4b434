#pragma once
// TBackupRestoreForm: the tool window that makes, exports, imports, verifies,
// restores, copies and deletes backup archives, keeps the exit backup and retention
// purge options, and shows the operation history. It drives the backup service
// synchronously on the main thread; closing only hides it.
#include "Model.Backup.h"
#include "Model.BackupRestoreWindow.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;

namespace Storage {
class TBandActivityStorage;
}
namespace Service::Backup {
class TBackupRestoreService;
}
namespace View {
class TShapePanel;
}
class TConfigCheckStyle;

namespace View::BackupRestore {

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

class TBackupRestoreForm : public QWidget
{
    Q_OBJECT

public:
    explicit TBackupRestoreForm(QWidget* AParent = nullptr);
    ~TBackupRestoreForm() override;

    void AttachDependencies(Service::Backup::TBackupRestoreService* AService, Storage::TBandActivityStorage* AAppStorage);
    void ApplyTheme(bool AIsDark);
    void LayoutResponsiveControls();
    void OpenWindow();
    void ToggleWindow();
    void VerifyAndRefreshAll(bool ALogVerifyOperation, const QString& ASelectPath);
    void ExecuteExitBackupAndPurge();

    Service::Backup::TBackupRestoreService* BackupService() const { return FService; }
    const std::vector<TBackupArchiveInfo>& Archives() const { return FArchives; }
    const std::vector<TBackupHistoryEntry>& HistoryEntries() const { return FHistory; }
    QString SelectedFilePath() const { return FSelectedFilePath; }
    double SplitRatio() const { return FSplitRatio; }
    bool AutoBackupOnExit() const;
    void SetAutoBackupOnExit(bool AValue);
    bool AutoPurgeEnabled() const;
    void SetAutoPurgeEnabled(bool AValue);
    int PurgeRetentionDays() const;
    void SetPurgeRetentionDays(int ADays);
    bool IsDark() const { return FIsDark; }

    std::function<void(QObject* ASender)> OnRequestHelp;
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
    void showEvent(QShowEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool event(QEvent* AEvent) override;

private:
    void BuildControls();
    void WireEvents();
    void LoadWindowSettings();
    void SaveWindowSettings();
    void FillArchivesGrid(const QString& AWantedPath);
    void FillHistoryGrid();
    void UpdateActionButtons();
    void UpdateStatusPill();
    int GetSelectedArchiveIndex() const;
    void SetFooter(const QString& AText);
    void Repaint();
    void SyncComboToDays(int ADays);
    void OnSplitterMoved();
    void StyleGrids();

    Service::Backup::TBackupRestoreService* FService = nullptr;
    Storage::TBandActivityStorage* FAppStorage = nullptr;
    bool FIsDark = true;
    bool FUpdatingUI = false;
    double FSplitRatio = 0.56;
    std::vector<TBackupArchiveInfo> FArchives;
    std::vector<TBackupHistoryEntry> FHistory;
    QString FSelectedFilePath;
    int FValidCount = 0;
    int FCorruptCount = 0;
    std::uint64_t FLastAutoVerifyTick = 0;

    View::TShapePanel* recBkpBanner = nullptr;
    QLabel* lblBkpTitle = nullptr;
    QLabel* lblBkpSubtitle = nullptr;
    QPushButton* btnBkpHelp = nullptr;
    View::TShapePanel* recBkpStatusPill = nullptr;
    QLabel* lblBkpStatusPill = nullptr;
    View::TShapePanel* recBkpActionCard = nullptr;
    QLabel* lblBkpActionHdr = nullptr;
    QLabel* lblBkpDataDir = nullptr;
    QLabel* lblBkpNote = nullptr;
    QLineEdit* edtBkpNote = nullptr;
    QCheckBox* chkBkpIncludeAudio = nullptr;
    QCheckBox* chkBkpAutoOnExit = nullptr;
    QCheckBox* chkBkpAutoPurge = nullptr;
    QComboBox* cmbBkpPurgeDays = nullptr;
    QLineEdit* edtBkpPurgeDays = nullptr;
    QLabel* lblBkpPurgeDaysUnit = nullptr;
    QPushButton* btnBkpPurgeNow = nullptr;
    QPushButton* btnBkpCreateNow = nullptr;
    QPushButton* btnBkpExportZip = nullptr;
    QPushButton* btnBkpImportZip = nullptr;
    QPushButton* btnBkpOpenBackupsDir = nullptr;
    QPushButton* btnBkpOpenDataDir = nullptr;
    View::TShapePanel* recBkpFooter = nullptr;
    QLabel* lblBkpFooterStatus = nullptr;
    QPushButton* btnBkpClose = nullptr;
    QSplitter* splitterBkpBody = nullptr;
    QWidget* lytBkpBody = nullptr;
    View::TShapePanel* pnlBkpArchivesCard = nullptr;
    View::TShapePanel* recBkpArchivesHdr = nullptr;
    QLabel* lblBkpArchivesHdr = nullptr;
    QPushButton* btnBkpVerifyRefresh = nullptr;
    QPushButton* btnBkpRestoreSelected = nullptr;
    QPushButton* btnBkpSaveCopyAs = nullptr;
    QPushButton* btnBkpDeleteSelected = nullptr;
    QTableWidget* gridBkpArchives = nullptr;
    View::TShapePanel* pnlBkpHistoryCard = nullptr;
    View::TShapePanel* recBkpHistoryHdr = nullptr;
    QLabel* lblBkpHistoryHdr = nullptr;
    QPushButton* btnBkpClearHistory = nullptr;
    QTableWidget* gridBkpHistory = nullptr;
    ::TConfigCheckStyle* FCheckStyle = nullptr; // made after the check boxes, so freed after them
};

} // namespace View::BackupRestore
