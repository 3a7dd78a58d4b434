/*
 * Drives the backup and restore window: it wires the buttons of the action card and the list part
 * to service calls, then shows the outcome in the grids, the status pill and the footer. The
 * service does the archive work, the two parts hold what is displayed, and the form carries data
 * between them. Most actions end in VerifyAndRefreshAll, which re-reads archives and history and
 * refills both grids. The parts must exist before they are wired, themed or laid out, and a
 * service and a settings store must be attached before actions and saved options take effect.
 */
#include "View.BackupRestore.h"

#include "App.Paths.h"
#include "Model.Theme.h"
#include "Service.Backup.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.BackupRestore.Parts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>

Q_LOGGING_CATEGORY(lcBackupWindow, "quillhaven.backup.window")

namespace View::BackupRestore {

using namespace Model::BackupRestoreWindow;
using Model::Backup::FormatByteSize;
using Model::Backup::TBackupOperationKind;
using Model::Theme::TThemePalette;

namespace {

// Qt splits this at the double semicolon into two choices; the save and open dialogs share it.
const QString KDialogFilter = QStringLiteral("Quillhaven Backup Archive (*.zip);;All Files (*)");

} // namespace

// Runs while the base class argument is being evaluated, before the form exists, so it must not
// touch any member. The sizes are tied together: the banner's 60 less margins of 7 and 7 leaves
// 46, which is the title's 26 plus the subtitle's 20 with no spacing. Change one of them and the
// others need checking.
View::ToolWindow::TFrameSpec TBackupRestoreForm::Spec()
{
    View::ToolWindow::TFrameSpec s;
    s.ObjectName = QStringLiteral("BackupRestoreForm");
    s.Caption = QStringLiteral("Quillhaven - Backup & Restore User Data");
    s.Prefix = QStringLiteral("Bkp");
    s.Subtitle = QStringLiteral("Cross-Platform ZIP Archives | SQLite DB, Corrix INI Definitions & WAV Recordings");
    s.PillText = QStringLiteral("NO BACKUPS YET");
    s.MinimumSize = QSize(780, 620);
    s.DesignSize = QSize(960, 684);
    s.Log = &lcBackupWindow;
    s.Look = View::ToolWindow::TFrameLook::Bars;
    // Takes the palette as an argument instead of capturing colours, so the same function can
    // produce the title for either theme.
    s.RichTitle = [](const TThemePalette& APalette) {
        return QStringLiteral("<font color=\"%1\">&#9679;</font>&nbsp;&nbsp;<font color=\"%2\"><b>Backup &amp; "
                              "Restore User Data</b></font>")
            .arg(Model::Theme::ColorToHtmlHex(APalette.AccentText), Model::Theme::ColorToHtmlHex(APalette.TitleText));
    };
    s.BannerHeight = 60;
    s.BannerMargins = QMargins(16, 7, 14, 7);
    s.TitleHeight = 26;
    s.SubtitleHeight = 20;
    s.TitleSpacing = 0;
    s.PillWidth = 216;
    s.PillPadding = 0;
    s.HelpButtonSize = QSize(32, 32);
    s.HelpAsWindow = true;
    s.ButtonFocus = Qt::TabFocus;
    s.StyleButton = [](QPushButton* AButton, const TThemePalette& APalette) {
        StyleButton(AButton, TButtonKind::Secondary, APalette, 11.2);
    };
    // 46 less the margins of 7 and 7 leaves 32, exactly the height of the Close button below.
    s.FooterHeight = 46;
    s.FooterMargins = QMargins(16, 7, 16, 7);
    s.CloseButtonSize = QSize(92, 32);
    s.FooterName = QStringLiteral("lblBkpFooterStatus");
    s.FooterRich = true;
    s.FooterBold = false;
    s.FooterSpacing = 12;
    s.TitleFont = 16.5;
    s.SubtitleFont = 11;
    s.PillFont = 10.5;
    s.FooterFont = 11;
    s.ButtonFont = 11.2;
    s.HelpButtonFont = 13;
    return s;
}

// The order matters. BuildFrame creates both parts, wiring fills their handlers, and theming and
// layout then reach into them.
TBackupRestoreForm::TBackupRestoreForm(QWidget* AParent) : TToolWindow(Spec(), AParent)
{
    SetDefaultDialogs();
    // A steady clock never jumps when the system time is changed, so the interval between
    // automatic refreshes stays correct. Being a replaceable member, it can be swapped for another
    // time source.
    TickMs = [] {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    };
    BuildFrame({}, [this](QVBoxLayout* ABody) {
        FActions = std::make_unique<TBackupActionCardPart>(this);
        ABody->addWidget(FActions->Holder());
        FLists = std::make_unique<TBackupListsPart>(this);
        // The stretch of 1 gives spare height to the lists, while the card above gets none by
        // stretch.
        ABody->addWidget(FLists->Body(), 1);
    });
    SetFooterText(QStringLiteral("Backups are verified automatically whenever this window is activated."));
    WireActionCard();
    WireLists();
    ApplyTheme(true);
    LayoutResponsiveControls();
}

// Members are destroyed before the base class, so widgets left to Qt's parent cleanup would
// outlive FActions and FLists and could still call into them. Deleting them here, while both parts
// are alive, prevents that.
TBackupRestoreForm::~TBackupRestoreForm()
{
    MarkDestroying();
    // The parts' widgets go first, so no signal of theirs reaches a part that is gone.
    delete FActions->Holder();
    delete FLists->Body();
}

// Actions reach the user through these members instead of calling Qt dialogs directly, so
// replacing one changes every action that uses it. Both pickers answer with an empty string on
// cancel, which the callers treat as a silent stop.
void TBackupRestoreForm::SetDefaultDialogs()
{
    Dialogs.PickSaveZip = [](QWidget* AParent, const QString& AProposed) {
        QFileDialog d(AParent, QStringLiteral("Export Quillhaven Backup (.zip)"), AProposed, KDialogFilter);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setDefaultSuffix(QStringLiteral("zip"));
        return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? d.selectedFiles().first() : QString();
    };
    Dialogs.PickOpenZip = [](QWidget* AParent) {
        return QFileDialog::getOpenFileName(AParent, QStringLiteral("Import or Restore Quillhaven Backup (.zip)"), QString(),
                                            KDialogFilter);
    };
    Dialogs.AskYesNo = [](QWidget* AParent, const QString& AText, bool AWarning) {
        QMessageBox box(AWarning ? QMessageBox::Warning : QMessageBox::Question, QStringLiteral("Quillhaven"), AText,
                        QMessageBox::Yes | QMessageBox::No, AParent);
        // No is the default, so pressing Enter by reflex cannot confirm a delete, a purge or a
        // restore.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    Dialogs.ShowMessage = [](QWidget* AParent, const QString& AText) {
        QMessageBox::information(AParent, QStringLiteral("Quillhaven"), AText);
    };
    Dialogs.OpenFolder = [](const QString& AFolder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); };
}

// Fills the action card's handlers. The option handlers save first and refresh afterwards, because
// the refresh itself runs the automatic purge when that option is on.
void TBackupRestoreForm::WireActionCard()
{
    using TAction = void (TBackupRestoreForm::*)();
    // Turns a member function into a handler that runs under Guarded with a name for the action.
    // The name is kept as a bare pointer, so pass a string literal or something else that outlives
    // the handler.
    const auto run = [this](const char* AWhat, TAction AAction) {
        return [this, AWhat, AAction] { Guarded(AWhat, [&] { (this->*AAction)(); }); };
    };
    // The folder is created first because a new installation may not have it yet; mkpath also
    // succeeds when it already exists. Both handlers below capture this by value, since the local
    // is gone once wiring returns.
    const auto openFolder = [this](const QString& AFolder) {
        QDir().mkpath(AFolder);
        if (Dialogs.OpenFolder)
            Dialogs.OpenFolder(AFolder);
    };
    TBackupActionCardPart::THandlers& h = FActions->Handlers;
    h.CreateNow = run("create backup", &TBackupRestoreForm::CreateBackupNow);
    h.ExportZip = run("export", &TBackupRestoreForm::ExportZip);
    h.ImportZip = run("import", &TBackupRestoreForm::ImportZip);
    h.PurgeNow = run("purge", &TBackupRestoreForm::PurgeNow);
    h.OpenBackupsDir = [openFolder] { openFolder(App::Paths::GetBackupsDir()); };
    h.OpenDataDir = [openFolder] { openFolder(App::Paths::GetDataDir()); };
    h.IncludeAudioClicked = [this] { Guarded("audio option", [&] { SaveWindowSettings(); }); };
    h.AutoOnExitClicked = [this](bool AChecked) {
        Guarded("exit backup option", [&] {
            SaveWindowSettings();
            SetFooterText(AChecked ? QStringLiteral("Automatic backup on exit enabled (will save to Backups folder when "
                                                    "Quillhaven closes).")
                                   : QStringLiteral("Automatic backup on exit disabled."));
        });
    };
    h.AutoPurgeClicked = [this](bool AChecked) {
        Guarded("purge option", [&] {
            const int days = PurgeRetentionDays();
            SaveWindowSettings();
            if (!AChecked) {
                SetFooterText(QStringLiteral("Automatic backup retention purge disabled."));
                return;
            }
            // With the option now on, this refresh purges right away, so old archives vanish as
            // soon as the box is ticked, not at the next activation.
            VerifyAndRefreshAll(false, QString());
            SetFooterText(QStringLiteral("Automatic retention purge enabled: backups older than %1 day%2 are removed "
                                         "automatically.")
                              .arg(days)
                              .arg(DaysPlural(days)));
        });
    };
    h.PresetPicked = [this] {
        Guarded("retention preset", [&] {
            SaveWindowSettings();
            if (FActions->AutoPurge())
                VerifyAndRefreshAll(false, QString());
        });
    };
    h.DaysEdited = [this] {
        Guarded("retention days", [&] {
            // Looks redundant but is not: it sends the typed value through ShowPurgeDays, which
            // clamps it and updates the box and the presets, and then saves it.
            SetPurgeRetentionDays(PurgeRetentionDays());
            if (FActions->AutoPurge())
                VerifyAndRefreshAll(false, QString());
        });
    };
}

void TBackupRestoreForm::WireLists()
{
    using TAction = void (TBackupRestoreForm::*)();
    const auto run = [this](const char* AWhat, TAction AAction) {
        return [this, AWhat, AAction] { Guarded(AWhat, [&] { (this->*AAction)(); }); };
    };
    TBackupListsPart::THandlers& h = FLists->Handlers;
    h.VerifyRefresh = run("verify", &TBackupRestoreForm::VerifyRefresh);
    h.RestoreSelected = run("restore", &TBackupRestoreForm::RestoreSelected);
    // A double click on a row takes the same path as the Restore button, including its validity
    // check and its question.
    h.RestoreRow = run("restore", &TBackupRestoreForm::RestoreSelected);
    h.SaveCopyAs = run("save copy", &TBackupRestoreForm::SaveCopyAs);
    h.DeleteSelected = run("delete", &TBackupRestoreForm::DeleteSelected);
    h.ClearHistory = run("clear history", &TBackupRestoreForm::ClearHistory);
}

// ---- settings

void TBackupRestoreForm::AttachDependencies(Service::Backup::TBackupRestoreService* AService,
                                            Storage::TBandActivityStorage* AAppStorage)
{
    FService = AService;
    FAppStorage = AAppStorage;
    LoadWindowSettings();
}

// Applies the stored options, split ratio, size and position. Everything is read into a local
// first, so a read that throws part-way leaves the window as it was and not half updated.
void TBackupRestoreForm::LoadWindowSettings()
{
    if (!FAppStorage)
        return;
    TWindowSettings s;
    try {
        s = ReadSettings([this](const QString& AKey, const QString& ADefault) { return FAppStorage->LoadSetting(AKey, ADefault); });
    } catch (const std::exception&) {
        return;
    }
    FActions->ShowSettings(s);
    FLists->SetSplitRatio(s.SplitRatio);
    if (s.HasSize())
        resize(s.Width, s.Height);
    if (s.HasPosition())
        move(s.Left, s.Top);
    // Needed even if the size did not change, because no resize event would then come to apply the
    // new split ratio.
    LayoutResponsiveControls();
}

// Writes the whole set each time, options and geometry together, so any single option click also
// stores the current size and position. x() and y() include the window frame, as move() expects,
// and width() and height() exclude it, as resize() expects; mixing these would shift the window on
// every reopen.
void TBackupRestoreForm::SaveWindowSettings()
{
    if (!FAppStorage)
        return;
    TWindowSettings s;
    FActions->PutSettings(s);
    s.SplitRatio = FLists->SplitRatio();
    s.Width = width();
    s.Height = height();
    s.Left = x();
    s.Top = y();
    QList<Storage::TSettingPair> pairs;
    for (auto& p : SettingsBatch(s))
        pairs.append(p);
    try {
        FAppStorage->SaveSettingsBatch(pairs);
    } catch (const std::exception&) {
        // The settings are kept in the window; a store that cannot write loses nothing else.
    }
}

void TBackupRestoreForm::SaveOnClose()
{
    SaveWindowSettings();
}

// These references point into the list part and its contents change with the next refresh. Copy an
// entry before calling VerifyAndRefreshAll, as the actions below do.
const std::vector<TBackupArchiveInfo>& TBackupRestoreForm::Archives() const { return FLists->Archives(); }
const std::vector<TBackupHistoryEntry>& TBackupRestoreForm::HistoryEntries() const { return FLists->History(); }
QString TBackupRestoreForm::SelectedFilePath() const { return FLists->SelectedFilePath(); }
double TBackupRestoreForm::SplitRatio() const { return FLists->SplitRatio(); }
void TBackupRestoreForm::SelectArchiveRow(int ARow) { FLists->SelectRow(ARow); }
bool TBackupRestoreForm::AutoBackupOnExit() const { return FActions->AutoOnExit(); }
bool TBackupRestoreForm::AutoPurgeEnabled() const { return FActions->AutoPurge(); }
int TBackupRestoreForm::PurgeRetentionDays() const { return FActions->PurgeDays(); }

// Saving is skipped while stored values are being shown, otherwise a half-loaded set of options
// would be written back over the stored one. The two setters below follow the same rule.
void TBackupRestoreForm::SetAutoBackupOnExit(bool AValue)
{
    FActions->SetAutoOnExit(AValue);
    if (!FActions->Updating())
        SaveWindowSettings();
}

void TBackupRestoreForm::SetAutoPurgeEnabled(bool AValue)
{
    FActions->SetAutoPurge(AValue);
    if (!FActions->Updating())
        SaveWindowSettings();
}

void TBackupRestoreForm::SetPurgeRetentionDays(int ADays)
{
    FActions->ShowPurgeDays(ADays);
    if (!FActions->Updating())
        SaveWindowSettings();
}

// ---- refresh

void TBackupRestoreForm::VerifyAndRefreshAll(bool ALogVerifyOperation, const QString& ASelectPath)
{
    FActions->ShowDataFolder(App::Paths::GetDataDir());
    if (!FService) {
        // No service means nothing to list, so the grids are emptied and both counts drop to zero,
        // which the pill then reflects.
        FLists->SetArchives({}, 0, 0);
        FLists->SetHistory({});
    } else {
        try {
            if (FActions->AutoPurge()) {
                int deleted = 0;
                std::int64_t reclaimed = 0;
                QString error;
                // The purge results stay local and are not announced here; RunPurgeNow is the
                // version that reports to the user.
                FService->PurgeBackupsOlderThanDays(PurgeRetentionDays(), deleted, reclaimed, error, false);
            }
            int valid = 0, corrupt = 0;
            std::vector<TBackupArchiveInfo> archives = FService->VerifyAndListBackups(valid, corrupt, ALogVerifyOperation);
            FLists->SetArchives(std::move(archives), valid, corrupt);
            FLists->SetHistory(FService->GetHistory());
        } catch (const std::exception& e) {
            SetFooterText(QString::fromUtf8(e.what()));
        }
    }
    // Runs after a failure too, so grids and pill agree with whatever the list part holds at that
    // point.
    FLists->Refill(ASelectPath);
    UpdateStatusPill();
}

void TBackupRestoreForm::UpdateStatusPill()
{
    const int valid = FLists->ValidCount();
    const int corrupt = FLists->CorruptCount();
    const TThemePalette pal = Model::Theme::GetThemePalette(IsDark());
    SetStatusColors(PillColors(PillKind(valid, corrupt), IsDark(), pal), PillText(valid, corrupt));
}

// The service calls that follow block the main thread, so without this the footer would still show
// its old text until they finished. User input is held back meanwhile; otherwise a second click
// could start another action inside the first.
void TBackupRestoreForm::Repaint()
{
    FooterLabel()->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- actions

void TBackupRestoreForm::CreateBackupNow()
{
    if (!FService)
        return;
    SetFooterText(QStringLiteral("Creating cross-platform .zip backup..."));
    Repaint();
    TBackupArchiveInfo info;
    QString error;
    if (FService->CreateManagedBackup(FActions->IncludeAudio(), FActions->Note(), info, error, false)) {
        // The note is cleared on success alone, so after a failure the user can retry without
        // typing it again.
        FActions->ClearNote();
        VerifyAndRefreshAll(false, info.FilePath);
        SetFooterText(QStringLiteral("Backup created & verified: %1 (%2)").arg(info.FileName, info.GetSizeText()));
    } else {
        VerifyAndRefreshAll(false, QString());
        SetFooterText(QStringLiteral("Backup failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Backup Failed:\r\n") + error);
    }
}

// The proposed name carries a UTC time stamp. A path with no suffix gets .zip, so "field" becomes
// "field.zip", while "field.bak" is kept as typed. The check is repeated here because PickSaveZip
// can be replaced and need not add a suffix.
void TBackupRestoreForm::ExportZip()
{
    if (!FService)
        return;
    QString path = Dialogs.PickSaveZip(
        this, Model::Backup::KBackupPrefix + Model::Backup::FileTimeStamp(QDateTime::currentDateTimeUtc()) + QStringLiteral(".zip"));
    path = path.trimmed();
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".zip");
    SetFooterText(QStringLiteral("Exporting backup .zip..."));
    Repaint();
    TBackupArchiveInfo info;
    QString error;
    if (FService->ExportBackupToFile(path, FActions->IncludeAudio(), FActions->Note(), info, error,
                                     TBackupOperationKind::bokExport, false)) {
        VerifyAndRefreshAll(false, QString());
        SetFooterText(QStringLiteral("Exported verified backup to %1 (%2)").arg(info.FileName, info.GetSizeText()));
    } else {
        VerifyAndRefreshAll(false, QString());
        SetFooterText(QStringLiteral("Export failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Export Failed:\r\n") + error);
    }
}

// Import and restore are separate steps: the archive joins the list and is selected first, and
// answering No to the question leaves it there for later.
void TBackupRestoreForm::ImportZip()
{
    if (!FService)
        return;
    const QString path = Dialogs.PickOpenZip(this);
    if (path.trimmed().isEmpty())
        return;
    TBackupArchiveInfo info;
    QString error;
    if (!FService->ImportExternalBackup(path, info, error)) {
        VerifyAndRefreshAll(false, QString());
        SetFooterText(QStringLiteral("Import failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Import Failed:\r\n") + error);
        return;
    }
    VerifyAndRefreshAll(false, info.FilePath);
    SetFooterText(QStringLiteral("Imported verified archive: %1 (%2)").arg(info.FileName, info.SourcePlatform));
    if (Dialogs.AskYesNo(this,
                         QStringLiteral("Archive \"%1\" (%2, %3) was verified and added to your Backups list.\r\n\r\n"
                                        "Would you like to restore this backup right now?")
                             .arg(info.FileName, info.SourcePlatform, info.GetSummaryText()),
                         false))
        PerformRestore(info.FilePath);
}

// The counts come from the refresh just before, so the order of these two steps cannot be swapped.
void TBackupRestoreForm::VerifyRefresh()
{
    VerifyAndRefreshAll(true, QString());
    if (FLists->CorruptCount() == 0)
        SetFooterText(QStringLiteral("Verification complete: all %1 archive(s) passed integrity checks.").arg(FLists->ValidCount()));
    else
        SetFooterText(QStringLiteral("Verification finished: %1 valid, %2 corrupt archive(s) flagged in red.")
                      .arg(FLists->ValidCount())
                      .arg(FLists->CorruptCount()));
}

void TBackupRestoreForm::RestoreSelected()
{
    const int i = FLists->SelectedIndex();
    if (i < 0)
        return;
    // A copy, not a reference: PerformRestore refreshes the list, which replaces the stored
    // entries, yet still needs this path afterwards.
    const TBackupArchiveInfo a = FLists->Archives()[std::size_t(i)];
    if (!a.IsValid) {
        Dialogs.ShowMessage(this, QStringLiteral("The selected archive failed verification and cannot be restored:\r\n") +
                                      a.ErrorMessage);
        return;
    }
    // All three values go in through one arg() call, so a file name that itself contains "%2" is
    // not mistaken for a placeholder. Chained calls would expand it.
    if (Dialogs.AskYesNo(this,
                         QStringLiteral("Restore user data from \"%1\"?\r\n\r\nSource Platform: %2\r\nContents: %3\r\n\r\n"
                                        "Quillhaven will automatically save a pre-restore safety .zip backup of your current "
                                        "data first, then replace your active database, rig definitions, and included "
                                        "recordings.")
                             .arg(a.FileName, a.SourcePlatform, a.GetSummaryText()),
                         false))
        PerformRestore(a.FilePath);
}

// Shared by the restore button and the question after an import; both ask the user before coming
// here. On success the restored archive is selected again, and the safety backup is mentioned when
// the service returned a path for it.
void TBackupRestoreForm::PerformRestore(const QString& AZipPath)
{
    if (!FService)
        return;
    SetFooterText(QStringLiteral("Creating automatic pre-restore safety snapshot and restoring data..."));
    Repaint();
    // Filled by the service. An empty safety path selects the shorter footer and leaves the safety
    // line out of the message.
    QString safety, error;
    const QString name = QFileInfo(AZipPath).fileName();
    if (FService->RestoreFromArchive(AZipPath, true, safety, error)) {
        VerifyAndRefreshAll(false, AZipPath);
        const QString safetyName = QFileInfo(safety).fileName();
        SetFooterText(safety.isEmpty() ? QStringLiteral("Restored \"%1\" successfully.").arg(name)
                                   : QStringLiteral("Restored \"%1\" successfully (Safety snapshot saved: %2).").arg(name, safetyName));
        QString text = QStringLiteral("Restore Complete!\r\n\r\nRestored from: ") + name + QStringLiteral("\r\n");
        if (!safety.isEmpty())
            text += QStringLiteral("Pre-restore safety backup: ") + safetyName + QStringLiteral("\r\n");
        text += QStringLiteral("\r\nAll callsigns, contacts, memories, rig definitions, and settings have been reloaded.");
        Dialogs.ShowMessage(this, text);
    } else {
        VerifyAndRefreshAll(false, QString());
        SetFooterText(QStringLiteral("Restore failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Restore Failed:\r\n") + error);
    }
}

// Works without a service, since it copies a file from disk; just the history entry is then left
// out.
void TBackupRestoreForm::SaveCopyAs()
{
    const int i = FLists->SelectedIndex();
    if (i < 0)
        return;
    const TBackupArchiveInfo a = FLists->Archives()[std::size_t(i)];
    // The file may have been removed since the last listing. Refreshing drops the stale row
    // instead of opening a dialog for a file that is gone.
    if (!QFileInfo::exists(a.FilePath)) {
        VerifyAndRefreshAll(false, QString());
        return;
    }
    QString path = Dialogs.PickSaveZip(this, a.FileName).trimmed();
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".zip");
    // QFile::copy refuses to overwrite, so an existing target has to go first. The path comparison
    // keeps the source from being deleted when the user picks the archive itself; the copy then
    // fails and the message below appears.
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(a.FilePath).absoluteFilePath())
        QFile::remove(path);
    QFile src(a.FilePath);
    if (!src.copy(path)) {
        Dialogs.ShowMessage(this, QStringLiteral("Unable to save copy:\r\n") + src.errorString());
        return;
    }
    if (FService) {
        // The copy is already on disk here, so a history that cannot be written must not turn the
        // result into an error.
        try {
            FService->AppendHistory(TBackupOperationKind::bokExport, true, QFileInfo(path).fileName(), a.FileSizeBytes,
                                    QStringLiteral("Saved copy of ") + a.FileName + QStringLiteral(" to external folder"));
            FLists->SetHistory(FService->GetHistory());
        } catch (const std::exception&) {
        }
        // The archives have not changed, so the history grid alone is refilled and the selection
        // stays.
        FLists->RefillHistory();
    }
    SetFooterText(QStringLiteral("Saved backup copy to: ") + path);
}

void TBackupRestoreForm::DeleteSelected()
{
    const int i = FLists->SelectedIndex();
    if (i < 0 || !FService)
        return;
    const TBackupArchiveInfo a = FLists->Archives()[std::size_t(i)];
    if (!Dialogs.AskYesNo(this, QStringLiteral("Permanently delete backup archive \"%1\" (%2)?").arg(a.FileName, a.GetSizeText()), true))
        return;
    QString error;
    if (FService->DeleteBackupArchive(a.FilePath, error)) {
        // Must come before the refresh: an empty path means "keep the selection", which would
        // still name the deleted file.
        FLists->ClearSelection();
        VerifyAndRefreshAll(false, QString());
        SetFooterText(QStringLiteral("Deleted backup archive: ") + a.FileName);
    } else {
        Dialogs.ShowMessage(this, QStringLiteral("Delete Failed:\r\n") + error);
    }
}

// Removes log entries and no archives, which is why the question is asked without the warning
// icon. An already empty history returns without asking.
void TBackupRestoreForm::ClearHistory()
{
    if (!FService || FLists->History().empty())
        return;
    if (!Dialogs.AskYesNo(this,
                          QStringLiteral("Clear the Backup & Restore operation history log?\r\n"
                                         "(Existing .zip backup files on disk will NOT be deleted.)"),
                          false))
        return;
    FService->ClearHistory();
    FLists->SetHistory(FService->GetHistory());
    FLists->RefillHistory();
    SetFooterText(QStringLiteral("Operation history cleared."));
}

// Asks before deleting when something matches. With no match it still goes through RunPurgeNow,
// which refreshes the lists, and then tells the user that nothing was old enough.
void TBackupRestoreForm::PurgeNow()
{
    if (!FService)
        return;
    const int days = PurgeRetentionDays();
    // Shows the clamped number in the box and saves it, so a retention typed here is kept even if
    // the user answers No.
    SetPurgeRetentionDays(days);
    std::int64_t bytes = 0;
    const int count = FService->CountBackupsOlderThanDays(days, bytes);
    if (count > 0) {
        // Each arg() call fills the lowest placeholders left. With 3 archives and 30 days, %1
        // becomes 3, %2 becomes 30, and the last call fills %3 and %4 together.
        if (Dialogs.AskYesNo(this,
                             QStringLiteral("Permanently delete %1 backup archive(s) older than %2 day%3 (%4 total)?")
                                 .arg(count)
                                 .arg(days)
                                 .arg(DaysPlural(days), FormatByteSize(bytes)),
                             true))
            RunPurgeNow(days);
        return;
    }
    RunPurgeNow(days);
    Dialogs.ShowMessage(this, QStringLiteral("No managed backup archives are older than %1 day%2.").arg(days).arg(DaysPlural(days)));
}

// Deletes without asking, so callers must have settled that with the user first. The footer
// distinguishes a purge that removed nothing from one that reclaimed space.
void TBackupRestoreForm::RunPurgeNow(int ADays)
{
    if (!FService)
        return;
    int deleted = 0;
    std::int64_t reclaimed = 0;
    QString error;
    const int days = ClampDays(ADays);
    const bool ok = FService->PurgeBackupsOlderThanDays(days, deleted, reclaimed, error, true);
    VerifyAndRefreshAll(false, QString());
    if (ok) {
        SetFooterText(deleted == 0 ? QStringLiteral("No backup archives older than %1 day%2 found.").arg(days).arg(DaysPlural(days))
                               : QStringLiteral("Purged %1 backup archive(s) older than %2 day%3 (%4 reclaimed).")
                                     .arg(deleted)
                                     .arg(days)
                                     .arg(DaysPlural(days), FormatByteSize(reclaimed)));
    } else {
        SetFooterText(QStringLiteral("Purge failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Purge Failed:\r\n") + error);
    }
}

// Meant for shutdown: it shows no dialogs and ignores the results. The stored options are reloaded
// first, so the saved choices decide what runs. The backup comes before the purge, and either can
// be enabled without the other.
void TBackupRestoreForm::ExecuteExitBackupAndPurge()
{
    if (!FService)
        return;
    LoadWindowSettings();
    if (FActions->AutoOnExit()) {
        TBackupArchiveInfo info;
        QString error;
        FService->CreateManagedBackup(FActions->IncludeAudio(), QStringLiteral("Auto Backup on Exit"), info, error, false);
    }
    if (FActions->AutoPurge()) {
        int deleted = 0;
        std::int64_t reclaimed = 0;
        QString error;
        FService->PurgeBackupsOlderThanDays(PurgeRetentionDays(), deleted, reclaimed, error, false);
    }
}

// ---- window

void TBackupRestoreForm::OpenWindow()
{
    show();
    raise();
    activateWindow();
    ::Theme::Manager::ApplyDarkTitleBar(this, IsDark());
    // Stamped before the refresh so that the activation caused by opening the window is measured
    // from now.
    FLastAutoVerifyTick = TickMs();
    VerifyAndRefreshAll(false, QString());
}

// Goes by visibility, not focus, so a window that is open behind others is closed instead of
// raised.
void TBackupRestoreForm::ToggleWindow()
{
    if (isVisible())
        close();
    else
        OpenWindow();
}

void TBackupRestoreForm::showEvent(QShowEvent* AEvent)
{
    TToolWindow::showEvent(AEvent);
    LayoutResponsiveControls();
    FLastAutoVerifyTick = TickMs();
    VerifyAndRefreshAll(false, QString());
}

// Refreshes when the user returns to the window, as files may have changed meanwhile.
// ShouldRefreshOnActivate compares the current tick with the last one, so quick switching back and
// forth does not verify every archive each time. The event is still passed on to the base.
bool TBackupRestoreForm::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::WindowActivate && isVisible()) {
        const std::uint64_t now = TickMs();
        if (ShouldRefreshOnActivate(now, FLastAutoVerifyTick)) {
            FLastAutoVerifyTick = now;
            VerifyAndRefreshAll(false, QString());
        }
    }
    return TToolWindow::event(AEvent);
}

void TBackupRestoreForm::resizeEvent(QResizeEvent* AEvent)
{
    TToolWindow::resizeEvent(AEvent);
    LayoutResponsiveControls();
}

void TBackupRestoreForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Counts as a check the user asked for, so it is logged like the Verify button. The key is
    // consumed and does not reach the base class.
    if (AEvent->key() == Qt::Key_F5) {
        VerifyAndRefreshAll(true, QString());
        return;
    }
    TToolWindow::keyPressEvent(AEvent);
}

void TBackupRestoreForm::LayoutResponsiveControls()
{
    // Resize events can arrive while the frame is still being built. FLists is created last, so
    // once it is set, FActions is too.
    if (width() < 320 || !FLists)
        return;
    FActions->Layout();
    FLists->Layout();
    // Until a service is attached or a refresh has shown the folder, that label is left alone.
    if (FService || FActions->ShowsDataFolder())
        FActions->ShowDataFolder(App::Paths::GetDataDir());
}

void TBackupRestoreForm::ApplyBodyTheme(const TThemePalette& APalette)
{
    FActions->ApplyTheme(APalette, IsDark());
    FLists->ApplyTheme(APalette, IsDark());
    // The empty path keeps the selected archive selected across a theme change.
    FLists->Refill(QString());
    UpdateStatusPill();
}

} // namespace View::BackupRestore
