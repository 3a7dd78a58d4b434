#pragma once
// The backup window's two parts. TBackupActionCardPart is card 1 ("CREATE, EXPORT
// OR IMPORT"): the note, the archive options, the retention purge and the six
// action buttons. TBackupListsPart is the split body: card 2 (the archives, their
// selection and its buttons) over card 3 (the operation history). Each owns its
// controls and what they show; the window hears their buttons and option clicks
// through THandlers and reads them through their getters. Main thread only.
#include "Model.Backup.h"
#include "Model.ThemeKinds.h"

#include <QString>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class QWidget;
class TConfigCheckStyle;

namespace Model::BackupRestoreWindow {
struct TWindowSettings;
}
namespace View {
class TShapePanel;
}

namespace View::BackupRestore {

using Model::Backup::TBackupArchiveInfo;
using Model::Backup::TBackupHistoryEntry;

enum class TButtonKind { Primary, Danger, Secondary };
// The window's button look (also of the frame's "?" and Close).
void StyleButton(QPushButton* AButton, TButtonKind AKind, const Model::Theme::TThemePalette& APalette, double ASize);

class TBackupActionCardPart
{
public:
    struct THandlers
    {
        std::function<void()> CreateNow, ExportZip, ImportZip, PurgeNow, OpenBackupsDir, OpenDataDir;
        // Clicks on the options, never raised while stored values are shown.
        std::function<void()> IncludeAudioClicked;
        std::function<void(bool AChecked)> AutoOnExitClicked, AutoPurgeClicked;
        // A retention preset picked (the days box already shows it), or days typed and left.
        std::function<void()> PresetPicked, DaysEdited;
    };

    // Builds the card, in its margins, as a child of AParent.
    explicit TBackupActionCardPart(QWidget* AParent);
    TBackupActionCardPart(const TBackupActionCardPart&) = delete;
    TBackupActionCardPart& operator=(const TBackupActionCardPart&) = delete;

    QWidget* Holder() const { return FHolder; }
    THandlers Handlers;

    // The four options of the stored settings, shown quietly / read back.
    void ShowSettings(const Model::BackupRestoreWindow::TWindowSettings& ASettings);
    void PutSettings(Model::BackupRestoreWindow::TWindowSettings& ASettings) const;
    // True while stored values are being shown.
    bool Updating() const { return FUpdating; }

    bool IncludeAudio() const;
    QString Note() const;
    void ClearNote();
    bool AutoOnExit() const;
    void SetAutoOnExit(bool AValue);
    bool AutoPurge() const;
    void SetAutoPurge(bool AValue);
    int PurgeDays() const;
    // Clamps ADays and shows it in the box and the presets, quietly.
    void ShowPurgeDays(int ADays);

    void ShowDataFolder(const QString& APath);
    bool ShowsDataFolder() const;
    void Layout();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

private:
    void Build();
    void Wire();
    void SyncPresetToDays(int ADays);
    void Raise(const std::function<void()>& AHandler) const;

    bool FUpdating = false;
    QWidget* FHolder = nullptr;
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
    ::TConfigCheckStyle* FCheckStyle = nullptr; // made after the check boxes, so freed after them
};

class TBackupListsPart
{
public:
    struct THandlers
    {
        std::function<void()> VerifyRefresh, RestoreSelected, SaveCopyAs, DeleteSelected, ClearHistory;
        // A double click on a valid archive (already selected).
        std::function<void()> RestoreRow;
    };

    explicit TBackupListsPart(QWidget* AParent);
    TBackupListsPart(const TBackupListsPart&) = delete;
    TBackupListsPart& operator=(const TBackupListsPart&) = delete;

    QWidget* Body() const { return lytBkpBody; }
    THandlers Handlers;

    void SetArchives(std::vector<TBackupArchiveInfo> AArchives, int AValidCount, int ACorruptCount);
    void SetHistory(std::vector<TBackupHistoryEntry> AHistory);
    const std::vector<TBackupArchiveInfo>& Archives() const { return FArchives; }
    const std::vector<TBackupHistoryEntry>& History() const { return FHistory; }
    int ValidCount() const { return FValidCount; }
    int CorruptCount() const { return FCorruptCount; }

    // Refills both grids, selecting AWantedPath (empty: the selection kept).
    void Refill(const QString& AWantedPath);
    void RefillHistory();
    QString SelectedFilePath() const { return FSelectedFilePath; }
    void ClearSelection() { FSelectedFilePath.clear(); }
    // The selected archive's index, -1 when there is none.
    int SelectedIndex() const;
    void SelectRow(int ARow);

    double SplitRatio() const { return FSplitRatio; }
    void SetSplitRatio(double ARatio) { FSplitRatio = ARatio; }
    void Layout();
    void ApplyTheme(const Model::Theme::TThemePalette& APalette, bool AIsDark);

private:
    void Build();
    void Wire();
    void FillArchivesGrid(const QString& AWantedPath);
    void FillHistoryGrid();
    void UpdateButtons();
    void OnSplitterMoved();

    bool FIsDark = true;
    double FSplitRatio = 0.56;
    std::vector<TBackupArchiveInfo> FArchives;
    std::vector<TBackupHistoryEntry> FHistory;
    QString FSelectedFilePath;
    int FValidCount = 0;
    int FCorruptCount = 0;
    QWidget* lytBkpBody = nullptr;
    QSplitter* splitterBkpBody = nullptr;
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
};

} // namespace View::BackupRestore
