/*
 * Drives the backup form against a real service and settings store in a temporary data folder. The
 * fixture replaces the form's dialogs and tick source with lambdas that record what was asked or
 * shown and return answers the test chooses, so no modal window blocks a run. Tests seed settings
 * or archives, attach the form, click widgets found by object name, then compare the widgets, the
 * recorded texts, the service's history and the files on disk.
 */
#include "View.BackupRestore.h"

#include "App.Paths.h"
#include "Service.Backup.h"
#include "Service.BackupSchema.h"
#include "Storage.BandActivity.h"
#include "Support.TempDataDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace View::BackupRestore;

namespace {

class BackupWindow : public ::testing::Test
{
protected:
    // Leaves the form unattached, so that a test can store settings first and see them read by
    // Attach.
    void SetUp() override
    {
        // A station database as the program's stores make it: a restore takes no other.
        Service::BackupSchema::CreateStationDatabase(FData.DatabasePath());
        FStore = std::make_unique<Storage::TBandActivityStorage>();
        // A restore swaps the file only once the store has let go of it.
        FService.OnSuspendLiveStorage = [this] { FStore->SuspendConnection(); };
        FService.OnResumeLiveStorage = [this] { FStore->ResumeConnection(); };
        FForm = std::make_unique<TBackupRestoreForm>();
        // The lambdas read the fixture's fields when called, so a test can change FAnswer or a
        // path between two clicks.
        FForm->Dialogs.AskYesNo = [this](QWidget*, const QString& AText, bool AWarning) {
            FAsked << AText;
            FLastWarning = AWarning;
            return FAnswer;
        };
        FForm->Dialogs.ShowMessage = [this](QWidget*, const QString& AText) { FShown << AText; };
        FForm->Dialogs.PickSaveZip = [this](QWidget*, const QString& AProposed) {
            FProposed = AProposed;
            return FSavePath;
        };
        FForm->Dialogs.PickOpenZip = [this](QWidget*) { return FOpenPath; };
        FForm->Dialogs.OpenFolder = [](const QString&) { return true; };
        // Time for the form stands still until a test moves FTick, which makes interval checks
        // exact.
        FForm->TickMs = [this] { return FTick; };
    }

    // The form gets plain pointers; the fixture keeps ownership of both objects.
    void Attach() { FForm->AttachDependencies(&FService, FStore.get()); }

    // A wrong object name is recorded as a failure and null is returned; ASSERT cannot be used in
    // a function that returns a value.
    template <class T>
    T* Find(const char* AName)
    {
        T* w = FForm->findChild<T*>(QString::fromLatin1(AName));
        EXPECT_NE(w, nullptr) << AName;
        return w;
    }
    void Click(const char* AButton) { QTest::mouseClick(Find<QPushButton>(AButton), Qt::LeftButton); }
    QString Footer() { return Find<QLabel>("lblBkpFooterStatus")->text(); }

    // Goes through the service and not the form, so the form's list stays as it was until its next
    // refresh.
    Model::Backup::TBackupArchiveInfo MakeBackup(const QString& ALabel = QString())
    {
        Model::Backup::TBackupArchiveInfo info;
        QString error;
        EXPECT_TRUE(FService.CreateManagedBackup(false, ALabel, info, error, false)) << error.toStdString();
        return info;
    }

    // Declaration order matters: members are destroyed in reverse, so the form goes before the
    // store and service it points to, and the data folder goes last.
    Support::TTempDataDir FData;
    Service::Backup::TBackupRestoreService FService;
    std::unique_ptr<Storage::TBandActivityStorage> FStore;
    std::unique_ptr<TBackupRestoreForm> FForm;
    // Questions and messages are kept apart, in the order they came; the footer is not recorded
    // here but read from its label.
    QStringList FAsked, FShown;
    bool FAnswer = false;
    bool FLastWarning = false;
    QString FProposed, FSavePath, FOpenPath;
    std::uint64_t FTick = 1000;
};

} // namespace

// Covers the path from stored text to form values and back: out-of-range values are limited on
// reading, and a change to one setting writes the others as well.
TEST_F(BackupWindow, StoredSettingsAreReadClampedAndWrittenInOneOrderedBatch)
{
    // Values outside the accepted range: 0 days becomes 1 and a ratio of 0.9 becomes 0.75 below.
    FStore->SaveSetting(QStringLiteral("bkp_purge_days"), QStringLiteral("0"));
    FStore->SaveSetting(QStringLiteral("bkp_split_ratio"), QStringLiteral("0.9"));
    FStore->SaveSetting(QStringLiteral("bkp_include_audio"), QStringLiteral("0"));
    FStore->SaveSetting(QStringLiteral("bkp_win_w"), QStringLiteral("700"));
    Attach();
    EXPECT_EQ(FForm->PurgeRetentionDays(), 1);
    EXPECT_EQ(Find<QComboBox>("cmbBkpPurgeDays")->currentText(), QStringLiteral("1 day"));
    EXPECT_DOUBLE_EQ(FForm->SplitRatio(), 0.75);
    EXPECT_FALSE(Find<QCheckBox>("chkBkpIncludeAudio")->isChecked());
    EXPECT_EQ(FForm->width(), 960); // a stored width of 700 is ignored

    // 45 matches no preset in the combo, so it shows Custom, while the number itself is saved at
    // once.
    FForm->SetPurgeRetentionDays(45);
    EXPECT_EQ(Find<QComboBox>("cmbBkpPurgeDays")->currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(FStore->LoadSetting(QStringLiteral("bkp_purge_days")), QStringLiteral("45"));
    // Only the purge days were changed, yet the limited ratio replaces the stored 0.9, with three
    // decimals, and the width replaces 700.
    EXPECT_EQ(FStore->LoadSetting(QStringLiteral("bkp_split_ratio")), QStringLiteral("0.750"));
    EXPECT_EQ(FStore->LoadSetting(QStringLiteral("bkp_win_w")), QStringLiteral("960"));

    // Typing follows with the combo without saving; leaving the edit saves.
    QLineEdit* days = Find<QLineEdit>("edtBkpPurgeDays");
    // Selecting first makes the typed 7 replace the old number instead of being added to its
    // digits.
    days->selectAll();
    QTest::keyClicks(days, QStringLiteral("7"));
    EXPECT_EQ(Find<QComboBox>("cmbBkpPurgeDays")->currentText(), QStringLiteral("7 days"));
    // The store still holds 45 here, although the combo already shows 7 days.
    EXPECT_EQ(FStore->LoadSetting(QStringLiteral("bkp_purge_days")), QStringLiteral("45"));
    QTest::keyClick(days, Qt::Key_Return);
    EXPECT_EQ(FStore->LoadSetting(QStringLiteral("bkp_purge_days")), QStringLiteral("7"));
}

// Follows the list from empty to two valid archives and a corrupt one, then through selection, a
// refused delete and a confirmed one.
TEST_F(BackupWindow, ListsPillsSelectionAndDelete)
{
    Attach();
    FForm->VerifyAndRefreshAll(false, QString());
    EXPECT_EQ(Find<QLabel>("lblBkpStatusPill")->text(), QStringLiteral("NO BACKUPS YET"));
    EXPECT_FALSE(Find<QPushButton>("btnBkpRestoreSelected")->isEnabled());

    auto stamp = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
    // The clock shares ownership of the stamp, so it stays valid in the service after the test
    // body ends, and moving the stamp moves the service's time.
    FService.SetClock([stamp] { return *stamp; });
    const auto older = MakeBackup(QStringLiteral("older"));
    FForm->VerifyAndRefreshAll(false, QString());
    EXPECT_EQ(Find<QLabel>("lblBkpStatusPill")->text(), QStringLiteral("1 VERIFIED BACKUP"));
    *stamp = stamp->addSecs(1); // a later second, so the newer sorts first
    const auto newer = MakeBackup(QStringLiteral("newer"));
    QFile bad(App::Paths::GetBackupsDir() + QStringLiteral("/a_corrupt.zip"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Thirty bytes of x are no ZIP structure, so the archive must be listed as corrupt rather than
    // left out.
    bad.write(QByteArray(30, 'x'));
    // Flushed before the file time is set, since a later write of buffered bytes would renew that
    // time.
    ASSERT_TRUE(bad.flush());
    // A damaged archive is dated by its file; an hour back, so it never sorts
    // first by landing in the second after the newer backup.
    ASSERT_TRUE(bad.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    bad.close();
    // The path passed here asks for that archive to be selected, although the newer one sorts
    // above it.
    FForm->VerifyAndRefreshAll(false, older.FilePath);
    EXPECT_EQ(Find<QLabel>("lblBkpStatusPill")->text(), QStringLiteral("2 VALID  |  1 CORRUPT"));
    EXPECT_EQ(FForm->SelectedFilePath(), older.FilePath);
    QTableWidget* grid = Find<QTableWidget>("gridBkpArchives");
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), newer.FileName);
    EXPECT_EQ(grid->item(0, 6)->text(), QStringLiteral("newer"));

    // A corrupt row: double click only selects it, restore is off, the row explains.
    int corruptRow = -1;
    // The row is found by its status text, so the checks do not depend on where the corrupt
    // archive sorts.
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 2)->text() == QLatin1String("CORRUPT"))
            corruptRow = r;
    ASSERT_GE(corruptRow, 0);
    EXPECT_TRUE(grid->item(corruptRow, 5)->text().startsWith(QLatin1String("Invalid ZIP: ")));
    // The signal is emitted directly, with no need for the window to be shown; an empty FAsked
    // then proves that no restore question came up.
    emit grid->cellDoubleClicked(corruptRow, 1);
    EXPECT_TRUE(FAsked.isEmpty());
    EXPECT_FALSE(Find<QPushButton>("btnBkpRestoreSelected")->isEnabled());

    // Delete asks (a warning, No by default); after Yes the newest remaining is selected.
    FForm->SelectArchiveRow(0);
    // FAnswer is still false, so this first click must ask and leave the file in place.
    Click("btnBkpDeleteSelected");
    ASSERT_EQ(FAsked.size(), 1);
    EXPECT_TRUE(FLastWarning);
    EXPECT_TRUE(QFileInfo::exists(newer.FilePath));
    FAnswer = true;
    Click("btnBkpDeleteSelected");
    EXPECT_FALSE(QFileInfo::exists(newer.FilePath));
    EXPECT_EQ(Footer(), QStringLiteral("Deleted backup archive: ") + newer.FileName);
    // The list is sorted newest first, so its front is the archive expected to be selected.
    EXPECT_EQ(FForm->SelectedFilePath(), FForm->Archives().front().FilePath);
    // History is newest first too: row 0 is the delete just made.
    EXPECT_EQ(Find<QTableWidget>("gridBkpHistory")->item(0, 1)->text(), QStringLiteral("DELETE"));
}

// The columns are sized for the grids inside the cards, so neither grid scrolls
// sideways, also when a long history brings its vertical scroll bar.
TEST_F(BackupWindow, BothGridsShowEveryColumnWithoutScrollingSideways)
{
    Attach();
    MakeBackup();
    // Twenty entries are more than the history grid can show at either size below, which forces
    // its vertical scroll bar to take some of the width.
    for (int i = 0; i < 20; ++i)
        FService.AppendHistory(Model::Backup::TBackupOperationKind::bokVerify, true, QStringLiteral("Backups Folder"), 0,
                               QStringLiteral("Verified 1 archive(s): 1 valid, 0 corrupt"));
    // The form must be visible for its layouts to give the grids real widths.
    FForm->show();
    for (const QSize size : {QSize(960, 684), QSize(780, 620)}) {
        FForm->resize(size);
        FForm->VerifyAndRefreshAll(false, QString());
        // Lets pending layout and resize events run; before that the scroll bar ranges could still
        // belong to the previous size.
        QApplication::processEvents();
        for (const char* name : {"gridBkpArchives", "gridBkpHistory"}) {
            QTableWidget* grid = Find<QTableWidget>(name);
            // A maximum of 0 means that there is nothing to scroll to.
            EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0) << name << " at " << size.width();
        }
        // Proves that the vertical bar was really there; without it the width checks above would
        // miss the narrow case.
        EXPECT_GT(Find<QTableWidget>("gridBkpHistory")->verticalScrollBar()->maximum(), 0);
    }
}

// Uses a note and texts with markup characters to show where escaping applies: the footer is
// escaped, while the question and message boxes get plain text.
TEST_F(BackupWindow, CreateRestoreAndFooterTextsAreEscaped)
{
    Attach();
    Find<QLineEdit>("edtBkpNote")->setText(QStringLiteral("  <b>Field & Day</b> "));
    Click("btnBkpCreateNow");
    ASSERT_EQ(FForm->Archives().size(), 1u);
    const auto made = FForm->Archives().front();
    // Outer spaces are trimmed, but the tags and the ampersand are stored as typed.
    EXPECT_EQ(made.LabelNote, QStringLiteral("<b>Field & Day</b>"));
    EXPECT_TRUE(Find<QLineEdit>("edtBkpNote")->text().isEmpty());
    EXPECT_TRUE(Footer().startsWith(QStringLiteral("Backup created &amp; verified: ") + made.FileName)) << Footer().toStdString();

    FAnswer = false;
    Click("btnBkpRestoreSelected");
    ASSERT_EQ(FAsked.size(), 1);
    EXPECT_TRUE(FAsked[0].startsWith(QStringLiteral("Restore user data from \"%1\"?\r\n\r\nSource Platform: Linux x64\r\n").arg(made.FileName)));
    // The newest history entry is still the backup, so answering No started no restore.
    EXPECT_EQ(FService.GetHistory().front().Operation, Model::Backup::TBackupOperationKind::bokBackup);
    FAnswer = true;
    // This restore really runs and replaces the database, which is why the fixture connects the
    // suspend and resume callbacks to the store.
    Click("btnBkpRestoreSelected");
    ASSERT_EQ(FShown.size(), 1);
    EXPECT_TRUE(FShown[0].startsWith(QStringLiteral("Restore Complete!\r\n\r\nRestored from: ") + made.FileName)) << FShown[0].toStdString();
    EXPECT_TRUE(FShown[0].contains(QLatin1String("Pre-restore safety backup: Quillhaven_PreRestore_Safety_")));
    // The quotes arrive as &quot; here, while the question for the same archive carried them as
    // they are.
    EXPECT_TRUE(Footer().startsWith(QStringLiteral("Restored &quot;%1&quot; successfully (Safety snapshot saved: ").arg(made.FileName)))
        << Footer().toStdString();

    // A failing export: footer and message box both carry the error.
    FSavePath = QStringLiteral("/proc/no/such/place/x");
    Click("btnBkpExportZip");
    EXPECT_TRUE(FProposed.startsWith(QLatin1String("Quillhaven_Backup_")));
    EXPECT_TRUE(Footer().startsWith(QLatin1String("Export failed: "))) << Footer().toStdString();
    EXPECT_TRUE(FShown.last().startsWith(QLatin1String("Export Failed:\r\n")));
}

// Covers the waiting time between activations, the F1, F5 and Escape keys, and a purge that finds
// nothing.
TEST_F(BackupWindow, ActivationRuleKeysAndPurgeNow)
{
    Attach();
    int helps = 0;
    FForm->OnRequestHelp = [&](QObject* ASender) {
        EXPECT_EQ(ASender, FForm.get());
        ++helps;
    };
    FForm->show();
    // Made after the form is shown, so the list can learn of it only through a new verification.
    MakeBackup();
    QEvent activate(QEvent::WindowActivate);
    FTick += 149;
    // sendEvent delivers at once, so the result can be checked on the next line.
    QApplication::sendEvent(FForm.get(), &activate);
    EXPECT_TRUE(FForm->Archives().empty()); // 149 ms: no new verification
    // Now 150 ms in total, from tick 1000 to 1150: the shortest wait after which activation
    // verifies again.
    FTick += 1;
    QApplication::sendEvent(FForm.get(), &activate);
    EXPECT_EQ(FForm->Archives().size(), 1u);

    QTest::keyClick(FForm.get(), Qt::Key_F1);
    EXPECT_EQ(helps, 1);
    QTest::keyClick(FForm.get(), Qt::Key_F5);
    EXPECT_EQ(FService.GetHistory().front().Operation, Model::Backup::TBackupOperationKind::bokVerify);

    // Nothing expired: the empty purge is logged and said.
    Click("btnBkpPurgeNow");
    EXPECT_EQ(FShown.last(), QStringLiteral("No managed backup archives are older than 30 days."));
    EXPECT_EQ(FService.GetHistory().front().Details, QStringLiteral("Purge check (> 30 days): 0 expired archives found"));

    QTest::keyClick(FForm.get(), Qt::Key_Escape);
    EXPECT_FALSE(FForm->isVisible());
}

// Runs the exit step twice, once with a usable folder and once with a blocked one, and looks at
// the disk and the history instead of the widgets.
TEST_F(BackupWindow, ExitBackupWritesOneArchiveAndAReadOnlyFolderDoesNotStopIt)
{
    // Stored before Attach, which is when the form reads its settings.
    FStore->SaveSetting(QStringLiteral("bkp_auto_on_exit"), QStringLiteral("1"));
    Attach();
    FForm->ExecuteExitBackupAndPurge();
    const QStringList files = QDir(App::Paths::GetBackupsDir()).entryList({QStringLiteral("*.zip")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith(QLatin1String("_Auto_Backup_on_Exit.zip"))) << files[0].toStdString();

    // A Backups folder that cannot be written (a file in its place, since permission
    // bits do not stop every user): the exit step reports nothing and raises nothing.
    const QString backups = App::Paths::GetBackupsDir();
    // The folder has to go first, because a file cannot be created under the name of an existing
    // folder.
    ASSERT_TRUE(QDir(backups).removeRecursively());
    QFile blocker(backups);
    // Opening for writing creates the empty file that takes the folder's place.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(FForm->ExecuteExitBackupAndPurge());
    EXPECT_TRUE(FShown.isEmpty());
    // The failure is still recorded: history is where a failed exit backup can be seen, as no
    // message is shown.
    EXPECT_FALSE(FService.GetHistory().front().Success);
}
