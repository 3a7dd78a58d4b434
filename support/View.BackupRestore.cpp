#include "View.BackupRestore.h"

#include "App.Paths.h"
#include "Model.Theme.h"
#include "Service.Backup.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ConfigWidgets.h"
#include "View.ElidedLabel.h"
#include "View.ShapePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>

namespace View::BackupRestore {

using namespace Model::BackupRestoreWindow;
using Model::Backup::FormatByteSize;
using Model::Backup::TBackupArchiveStatus;
using Model::Backup::TBackupOperationKind;
using Model::Theme::TAlphaColor;
using Model::Theme::TThemePalette;

namespace {

const QString KDialogFilter = QStringLiteral("Quillhaven Backup Archive (*.zip);;All Files (*)");

QString Hex(TAlphaColor AColor)
{
    return Model::Theme::ColorToHtmlHex(AColor);
}

QColor Color(TAlphaColor AColor)
{
    return ::Theme::Manager::ToQColor(AColor);
}

QLabel* NewLabel(QWidget* AParent, const char* AName, const QString& AText, bool ARich = false)
{
    auto* l = new QLabel(AParent);
    l->setObjectName(QString::fromLatin1(AName));
    l->setTextFormat(ARich ? Qt::RichText : Qt::PlainText);
    l->setText(AText);
    return l;
}

// A section header: shrinks a little, then ends in "…", rather than being cut mid-letter.
QLabel* NewHeader(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* l = new View::TElidedLabel(AParent, 1.5);
    l->setObjectName(QString::fromLatin1(AName));
    l->setText(AText);
    return l;
}

QPushButton* NewButton(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* b = new QPushButton(AText, AParent);
    b->setObjectName(QString::fromLatin1(AName));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QCheckBox* NewCheck(QWidget* AParent, const char* AName, const QString& AText)
{
    auto* c = new QCheckBox(AText, AParent);
    c->setObjectName(QString::fromLatin1(AName));
    return c;
}

QTableWidget* NewGrid(QWidget* AParent, const char* AName, const QStringList& AHeaders)
{
    auto* g = new QTableWidget(0, int(AHeaders.size()), AParent);
    g->setObjectName(QString::fromLatin1(AName));
    g->setHorizontalHeaderLabels(AHeaders);
    g->verticalHeader()->hide();
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setWordWrap(false);
    g->horizontalHeader()->setStretchLastSection(false);
    g->horizontalHeader()->setHighlightSections(false);
    return g;
}

QTableWidgetItem* Cell(const QString& AText)
{
    auto* item = new QTableWidgetItem(AText);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

void Place(const std::map<QString, QRect>& ARects, QWidget* AParent)
{
    for (const auto& [name, rect] : ARects)
        if (QWidget* w = AParent->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly))
            w->setGeometry(rect);
}

bool SamePath(const QString& A, const QString& B)
{
    return !A.isEmpty() && QFileInfo(A).absoluteFilePath().compare(QFileInfo(B).absoluteFilePath(), Qt::CaseInsensitive) == 0;
}

} // namespace

TBackupRestoreForm::TBackupRestoreForm(QWidget* AParent) : QWidget(AParent, Qt::Window)
{
    setObjectName(QStringLiteral("BackupRestoreForm"));
    setWindowTitle(QStringLiteral("Quillhaven - Backup & Restore User Data"));
    setMinimumSize(780, 620);
    resize(960, 684);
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
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    Dialogs.ShowMessage = [](QWidget* AParent, const QString& AText) {
        QMessageBox::information(AParent, QStringLiteral("Quillhaven"), AText);
    };
    Dialogs.OpenFolder = [](const QString& AFolder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); };
    TickMs = [] {
        return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count());
    };
    BuildControls();
    FCheckStyle = new ::TConfigCheckStyle(this);
    WireEvents();
    ApplyTheme(true);
    LayoutResponsiveControls();
}

TBackupRestoreForm::~TBackupRestoreForm() = default;

void TBackupRestoreForm::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    recBkpBanner = new View::TShapePanel(QStringLiteral("recBkpBanner"), View::TShapePanel::TShape::Bar, this);
    recBkpBanner->setFixedHeight(60);
    lblBkpTitle = NewLabel(recBkpBanner, "lblBkpTitle", QString(), true);
    lblBkpSubtitle = NewLabel(recBkpBanner, "lblBkpSubtitle",
                              QStringLiteral("Cross-Platform ZIP Archives | SQLite DB, Corrix INI Definitions & WAV Recordings"));
    btnBkpHelp = NewButton(recBkpBanner, "btnBkpHelp", QStringLiteral("?"));
    recBkpStatusPill = new View::TShapePanel(QStringLiteral("recBkpStatusPill"), View::TShapePanel::TShape::Pill, recBkpBanner);
    lblBkpStatusPill = NewLabel(recBkpStatusPill, "lblBkpStatusPill", QStringLiteral("NO BACKUPS YET"));
    lblBkpStatusPill->setAlignment(Qt::AlignCenter);
    root->addWidget(recBkpBanner);

    auto* actionHolder = new QWidget(this);
    actionHolder->setFixedHeight(148 + 16);
    auto* actionLayout = new QVBoxLayout(actionHolder);
    actionLayout->setContentsMargins(12, 10, 12, 6);
    recBkpActionCard = new View::TShapePanel(QStringLiteral("recBkpActionCard"), View::TShapePanel::TShape::Card, actionHolder);
    recBkpActionCard->SetCornerRadius(10);
    actionLayout->addWidget(recBkpActionCard);
    QWidget* card = recBkpActionCard;
    lblBkpActionHdr = NewHeader(card, "lblBkpActionHdr", QStringLiteral("1. CREATE, EXPORT OR IMPORT CROSS-PLATFORM BACKUP (.ZIP)"));
    lblBkpDataDir = NewLabel(card, "lblBkpDataDir", QString());
    lblBkpDataDir->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblBkpNote = NewLabel(card, "lblBkpNote", QStringLiteral("Backup Label / Note (Optional)"));
    edtBkpNote = new QLineEdit(card);
    edtBkpNote->setObjectName(QStringLiteral("edtBkpNote"));
    edtBkpNote->setPlaceholderText(QStringLiteral("e.g. Pre-Field Day, Clean Config..."));
    chkBkpIncludeAudio = NewCheck(card, "chkBkpIncludeAudio", QStringLiteral("Include WAV Audio Recordings in .zip"));
    chkBkpIncludeAudio->setChecked(true);
    chkBkpAutoOnExit = NewCheck(card, "chkBkpAutoOnExit", QStringLiteral("Automatically back up user data on exit"));
    chkBkpAutoPurge = NewCheck(card, "chkBkpAutoPurge", QStringLiteral("Auto-purge backups older than:"));
    cmbBkpPurgeDays = new QComboBox(card);
    cmbBkpPurgeDays->setObjectName(QStringLiteral("cmbBkpPurgeDays"));
    cmbBkpPurgeDays->addItems(PresetTexts());
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(30));
    cmbBkpPurgeDays->view()->setMinimumWidth(140);
    edtBkpPurgeDays = new QLineEdit(QStringLiteral("30"), card);
    edtBkpPurgeDays->setObjectName(QStringLiteral("edtBkpPurgeDays"));
    edtBkpPurgeDays->setPlaceholderText(QStringLiteral("Days"));
    lblBkpPurgeDaysUnit = NewLabel(card, "lblBkpPurgeDaysUnit", QStringLiteral("days"));
    btnBkpPurgeNow = NewButton(card, "btnBkpPurgeNow", QStringLiteral("Purge Older Now"));
    btnBkpCreateNow = NewButton(card, "btnBkpCreateNow", QStringLiteral("Create Backup Now"));
    btnBkpExportZip = NewButton(card, "btnBkpExportZip", QStringLiteral("Export .zip..."));
    btnBkpImportZip = NewButton(card, "btnBkpImportZip", QStringLiteral("Import .zip..."));
    btnBkpOpenBackupsDir = NewButton(card, "btnBkpOpenBackupsDir", QStringLiteral("Backups Dir"));
    btnBkpOpenDataDir = NewButton(card, "btnBkpOpenDataDir", QStringLiteral("AppData Dir"));
    root->addWidget(actionHolder);

    lytBkpBody = new QWidget(this);
    lytBkpBody->setObjectName(QStringLiteral("lytBkpBody"));
    auto* bodyLayout = new QVBoxLayout(lytBkpBody);
    bodyLayout->setContentsMargins(12, 4, 12, 8);
    splitterBkpBody = new QSplitter(Qt::Vertical, lytBkpBody);
    splitterBkpBody->setObjectName(QStringLiteral("splitterBkpBody"));
    splitterBkpBody->setHandleWidth(8);
    splitterBkpBody->setChildrenCollapsible(false);
    bodyLayout->addWidget(splitterBkpBody);

    pnlBkpArchivesCard = new View::TShapePanel(QStringLiteral("pnlBkpArchivesCard"), View::TShapePanel::TShape::Card, splitterBkpBody);
    pnlBkpArchivesCard->SetCornerRadius(10);
    recBkpArchivesHdr = new View::TShapePanel(QStringLiteral("recBkpArchivesHdr"), View::TShapePanel::TShape::Square, pnlBkpArchivesCard);
    recBkpArchivesHdr->SetCornerRadius(0);
    lblBkpArchivesHdr = NewHeader(recBkpArchivesHdr, "lblBkpArchivesHdr", QStringLiteral("2. EXISTING BACKUPS (VERIFIED ON ACTIVATION)"));
    btnBkpVerifyRefresh = NewButton(recBkpArchivesHdr, "btnBkpVerifyRefresh", QStringLiteral("Verify && Refresh"));
    btnBkpRestoreSelected = NewButton(recBkpArchivesHdr, "btnBkpRestoreSelected", QStringLiteral("Restore Selected"));
    btnBkpSaveCopyAs = NewButton(recBkpArchivesHdr, "btnBkpSaveCopyAs", QStringLiteral("Save Copy As..."));
    btnBkpDeleteSelected = NewButton(recBkpArchivesHdr, "btnBkpDeleteSelected", QStringLiteral("Delete"));
    gridBkpArchives = NewGrid(pnlBkpArchivesCard, "gridBkpArchives",
                              {QStringLiteral("Created (UTC)"), QStringLiteral("Backup File (.zip)"), QStringLiteral("Status"),
                               QStringLiteral("Source OS"), QStringLiteral("Size"), QStringLiteral("Contents Summary"),
                               QStringLiteral("Label / Notes")});
    splitterBkpBody->addWidget(pnlBkpArchivesCard);

    pnlBkpHistoryCard = new View::TShapePanel(QStringLiteral("pnlBkpHistoryCard"), View::TShapePanel::TShape::Card, splitterBkpBody);
    pnlBkpHistoryCard->SetCornerRadius(10);
    recBkpHistoryHdr = new View::TShapePanel(QStringLiteral("recBkpHistoryHdr"), View::TShapePanel::TShape::Square, pnlBkpHistoryCard);
    recBkpHistoryHdr->SetCornerRadius(0);
    lblBkpHistoryHdr = NewHeader(recBkpHistoryHdr, "lblBkpHistoryHdr", QStringLiteral("3. BACKUP & RESTORE OPERATION HISTORY"));
    btnBkpClearHistory = NewButton(recBkpHistoryHdr, "btnBkpClearHistory", QStringLiteral("Clear History"));
    gridBkpHistory = NewGrid(pnlBkpHistoryCard, "gridBkpHistory",
                             {QStringLiteral("Timestamp (UTC)"), QStringLiteral("Operation"), QStringLiteral("Result"),
                              QStringLiteral("Archive File"), QStringLiteral("Size"), QStringLiteral("Summary / Details")});
    splitterBkpBody->addWidget(pnlBkpHistoryCard);
    root->addWidget(lytBkpBody, 1);

    recBkpFooter = new View::TShapePanel(QStringLiteral("recBkpFooter"), View::TShapePanel::TShape::Bar, this);
    recBkpFooter->setFixedHeight(46);
    lblBkpFooterStatus = NewLabel(recBkpFooter, "lblBkpFooterStatus", QString(), true);
    SetFooter(QStringLiteral("Backups are verified automatically whenever this window is activated."));
    btnBkpClose = NewButton(recBkpFooter, "btnBkpClose", QStringLiteral("Close"));
    root->addWidget(recBkpFooter);
}

void TBackupRestoreForm::WireEvents()
{
    const auto on = [this](QPushButton* AButton, void (TBackupRestoreForm::*AAction)()) {
        connect(AButton, &QPushButton::clicked, this, [this, AAction] { (this->*AAction)(); });
    };
    connect(btnBkpHelp, &QPushButton::clicked, this, [this] {
        if (OnRequestHelp)
            OnRequestHelp(this);
    });
    connect(btnBkpClose, &QPushButton::clicked, this, [this] { close(); });
    on(btnBkpCreateNow, &TBackupRestoreForm::CreateBackupNow);
    on(btnBkpExportZip, &TBackupRestoreForm::ExportZip);
    on(btnBkpImportZip, &TBackupRestoreForm::ImportZip);
    on(btnBkpVerifyRefresh, &TBackupRestoreForm::VerifyRefresh);
    on(btnBkpRestoreSelected, &TBackupRestoreForm::RestoreSelected);
    on(btnBkpSaveCopyAs, &TBackupRestoreForm::SaveCopyAs);
    on(btnBkpDeleteSelected, &TBackupRestoreForm::DeleteSelected);
    on(btnBkpClearHistory, &TBackupRestoreForm::ClearHistory);
    on(btnBkpPurgeNow, &TBackupRestoreForm::PurgeNow);
    const auto openFolder = [this](const QString& AFolder) {
        QDir().mkpath(AFolder);
        if (Dialogs.OpenFolder)
            Dialogs.OpenFolder(AFolder);
    };
    connect(btnBkpOpenBackupsDir, &QPushButton::clicked, this, [openFolder] { openFolder(App::Paths::GetBackupsDir()); });
    connect(btnBkpOpenDataDir, &QPushButton::clicked, this, [openFolder] { openFolder(App::Paths::GetDataDir()); });

    connect(chkBkpIncludeAudio, &QCheckBox::clicked, this, [this] {
        if (!FUpdatingUI)
            SaveWindowSettings();
    });
    connect(chkBkpAutoOnExit, &QCheckBox::clicked, this, [this] {
        if (FUpdatingUI)
            return;
        SaveWindowSettings();
        SetFooter(chkBkpAutoOnExit->isChecked()
                      ? QStringLiteral("Automatic backup on exit enabled (will save to Backups folder when Quillhaven closes).")
                      : QStringLiteral("Automatic backup on exit disabled."));
    });
    connect(chkBkpAutoPurge, &QCheckBox::clicked, this, [this] {
        if (FUpdatingUI)
            return;
        const int days = PurgeRetentionDays();
        SaveWindowSettings();
        if (chkBkpAutoPurge->isChecked()) {
            VerifyAndRefreshAll(false, QString());
            SetFooter(QStringLiteral("Automatic retention purge enabled: backups older than %1 day%2 are removed automatically.")
                          .arg(days)
                          .arg(DaysPlural(days)));
        } else {
            SetFooter(QStringLiteral("Automatic backup retention purge disabled."));
        }
    });
    connect(cmbBkpPurgeDays, &QComboBox::activated, this, [this](int AIndex) {
        if (FUpdatingUI || AIndex < 0 || AIndex >= KPresetCount)
            return;
        FUpdatingUI = true;
        edtBkpPurgeDays->setText(QString::number(KPresetDays[AIndex]));
        FUpdatingUI = false;
        SaveWindowSettings();
        if (chkBkpAutoPurge->isChecked())
            VerifyAndRefreshAll(false, QString());
    });
    connect(edtBkpPurgeDays, &QLineEdit::textEdited, this, [this](const QString& AText) {
        bool ok = false;
        const int v = AText.trimmed().toInt(&ok);
        if (ok && v >= 1 && v <= 36500)
            SyncComboToDays(v);
    });
    connect(edtBkpPurgeDays, &QLineEdit::editingFinished, this, [this] {
        if (FUpdatingUI)
            return;
        SetPurgeRetentionDays(PurgeRetentionDays());
        if (chkBkpAutoPurge->isChecked())
            VerifyAndRefreshAll(false, QString());
    });
    connect(gridBkpArchives, &QTableWidget::cellClicked, this, [this](int ARow, int) { SelectArchiveRow(ARow); });
    connect(gridBkpArchives, &QTableWidget::cellDoubleClicked, this, [this](int ARow, int) {
        SelectArchiveRow(ARow);
        if (ARow >= 0 && ARow < int(FArchives.size()) && FArchives[std::size_t(ARow)].IsValid)
            RestoreSelected();
    });
    connect(splitterBkpBody, &QSplitter::splitterMoved, this, [this] { OnSplitterMoved(); });
}

// ---- settings

void TBackupRestoreForm::AttachDependencies(Service::Backup::TBackupRestoreService* AService,
                                            Storage::TBandActivityStorage* AAppStorage)
{
    FService = AService;
    FAppStorage = AAppStorage;
    LoadWindowSettings();
}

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
    FUpdatingUI = true;
    chkBkpIncludeAudio->setChecked(s.IncludeAudio);
    chkBkpAutoOnExit->setChecked(s.AutoOnExit);
    chkBkpAutoPurge->setChecked(s.AutoPurge);
    edtBkpPurgeDays->setText(QString::number(s.PurgeDays));
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(s.PurgeDays));
    FSplitRatio = s.SplitRatio;
    if (s.HasSize())
        resize(s.Width, s.Height);
    if (s.HasPosition())
        move(s.Left, s.Top);
    FUpdatingUI = false;
    LayoutResponsiveControls();
}

void TBackupRestoreForm::SaveWindowSettings()
{
    if (!FAppStorage)
        return;
    TWindowSettings s;
    s.IncludeAudio = chkBkpIncludeAudio->isChecked();
    s.AutoOnExit = chkBkpAutoOnExit->isChecked();
    s.AutoPurge = chkBkpAutoPurge->isChecked();
    s.PurgeDays = PurgeRetentionDays();
    s.SplitRatio = FSplitRatio;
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

bool TBackupRestoreForm::AutoBackupOnExit() const { return chkBkpAutoOnExit->isChecked(); }
bool TBackupRestoreForm::AutoPurgeEnabled() const { return chkBkpAutoPurge->isChecked(); }

void TBackupRestoreForm::SetAutoBackupOnExit(bool AValue)
{
    chkBkpAutoOnExit->setChecked(AValue);
    if (!FUpdatingUI)
        SaveWindowSettings();
}

void TBackupRestoreForm::SetAutoPurgeEnabled(bool AValue)
{
    chkBkpAutoPurge->setChecked(AValue);
    if (!FUpdatingUI)
        SaveWindowSettings();
}

int TBackupRestoreForm::PurgeRetentionDays() const
{
    return ParsePurgeDays(edtBkpPurgeDays->text());
}

void TBackupRestoreForm::SetPurgeRetentionDays(int ADays)
{
    const int days = ClampDays(ADays);
    const bool was = FUpdatingUI;
    FUpdatingUI = true;
    edtBkpPurgeDays->setText(QString::number(days));
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(days));
    FUpdatingUI = was;
    if (!FUpdatingUI)
        SaveWindowSettings();
}

void TBackupRestoreForm::SyncComboToDays(int ADays)
{
    const bool was = FUpdatingUI;
    FUpdatingUI = true;
    cmbBkpPurgeDays->setCurrentIndex(PresetIndexForDays(ADays));
    FUpdatingUI = was;
}

// ---- refresh

void TBackupRestoreForm::VerifyAndRefreshAll(bool ALogVerifyOperation, const QString& ASelectPath)
{
    lblBkpDataDir->setText(DataFolderLabelText(App::Paths::GetDataDir(), lblBkpDataDir->width()));
    if (!FService) {
        FArchives.clear();
        FHistory.clear();
        FValidCount = FCorruptCount = 0;
    } else {
        try {
            if (chkBkpAutoPurge->isChecked()) {
                int deleted = 0;
                std::int64_t reclaimed = 0;
                QString error;
                FService->PurgeBackupsOlderThanDays(PurgeRetentionDays(), deleted, reclaimed, error, false);
            }
            FArchives = FService->VerifyAndListBackups(FValidCount, FCorruptCount, ALogVerifyOperation);
            FHistory = FService->GetHistory();
        } catch (const std::exception& e) {
            SetFooter(QString::fromUtf8(e.what()));
        }
    }
    FillArchivesGrid(ASelectPath.isEmpty() ? FSelectedFilePath : ASelectPath);
    FillHistoryGrid();
    UpdateStatusPill();
    UpdateActionButtons();
}

void TBackupRestoreForm::FillArchivesGrid(const QString& AWantedPath)
{
    std::int64_t total = 0;
    for (const TBackupArchiveInfo& a : FArchives)
        total += std::max<std::int64_t>(a.FileSizeBytes, 0);
    lblBkpArchivesHdr->setText(QStringLiteral("2. EXISTING BACKUPS (%1 VERIFIED  |  %2)").arg(FValidCount).arg(FormatByteSize(total)));
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    const bool wasUpdating = FUpdatingUI;
    FUpdatingUI = true;
    gridBkpArchives->clearContents();
    gridBkpArchives->setRowCount(int(FArchives.size()));
    int selected = FArchives.empty() ? -1 : 0;
    for (int r = 0; r < int(FArchives.size()); ++r) {
        const TBackupArchiveInfo& a = FArchives[std::size_t(r)];
        if (SamePath(AWantedPath, a.FilePath))
            selected = r;
        const QString texts[] = {a.GetCreatedUtcText(), a.FileName, a.GetStatusBadgeText(), a.SourcePlatform,
                                 a.GetSizeText(), a.GetSummaryText(), LabelColumnText(a)};
        const Model::Theme::TAlertRowColors alert = Model::Theme::GetAlertRowColors(FIsDark, false, r % 2 == 1);
        for (int c = 0; c < 7; ++c) {
            QTableWidgetItem* item = Cell(texts[c]);
            QFont f = item->font();
            if (c == 1 || c == 2)
                f.setBold(true);
            item->setFont(f);
            if (c == 2)
                item->setTextAlignment(Qt::AlignCenter);
            if (c == 4 && a.IsValid)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (!a.IsValid) {
                item->setBackground(Color(alert.Row.Fill));
                item->setForeground(Color(alert.Row.Text));
            } else if (c == 2) {
                const bool d = FIsDark;
                const char* colour = a.Status == TBackupArchiveStatus::basValid         ? (d ? "#4ADE80" : "#15803D")
                                     : a.Status == TBackupArchiveStatus::basValidNoAudio ? (d ? "#38BDF8" : "#0369A1")
                                                                                          : (d ? "#FBBF24" : "#B45309");
                item->setForeground(QColor(QString::fromLatin1(colour)));
            }
            gridBkpArchives->setItem(r, c, item);
        }
    }
    (void)pal;
    FSelectedFilePath = selected >= 0 ? FArchives[std::size_t(selected)].FilePath : QString();
    if (selected >= 0)
        gridBkpArchives->selectRow(selected);
    FUpdatingUI = wasUpdating;
}

void TBackupRestoreForm::FillHistoryGrid()
{
    lblBkpHistoryHdr->setText(QStringLiteral("3. BACKUP & RESTORE OPERATION HISTORY (%1)").arg(FHistory.size()));
    gridBkpHistory->clearContents();
    gridBkpHistory->setRowCount(int(FHistory.size()));
    for (int r = 0; r < int(FHistory.size()); ++r) {
        const TBackupHistoryEntry& e = FHistory[std::size_t(r)];
        const QString texts[] = {e.GetTimestampUtcText(), e.GetOperationText(), e.GetResultText(),
                                 e.ArchiveFileName,        e.GetSizeText(),      e.Details};
        const Model::Theme::TAlertRowColors alert = Model::Theme::GetAlertRowColors(FIsDark, false, r % 2 == 1);
        for (int c = 0; c < 6; ++c) {
            QTableWidgetItem* item = Cell(texts[c]);
            if (c == 1 || c == 2) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setTextAlignment(Qt::AlignCenter);
            }
            if (c == 4 && e.Success)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (!e.Success) {
                item->setBackground(Color(alert.Row.Fill));
                item->setForeground(Color(alert.Row.Text));
            } else if (c == 2) {
                item->setForeground(QColor(QString::fromLatin1(FIsDark ? "#4ADE80" : "#15803D")));
            } else if (c == 1) {
                const char* colour = nullptr;
                if (e.Operation == TBackupOperationKind::bokRestore)
                    colour = FIsDark ? "#60A5FA" : "#1D4ED8";
                else if (e.Operation == TBackupOperationKind::bokSafetyBackup)
                    colour = FIsDark ? "#FBBF24" : "#B45309";
                else if (e.Operation == TBackupOperationKind::bokPurge)
                    colour = FIsDark ? "#FB923C" : "#C2410C";
                if (colour)
                    item->setForeground(QColor(QString::fromLatin1(colour)));
            }
            gridBkpHistory->setItem(r, c, item);
        }
    }
}

int TBackupRestoreForm::GetSelectedArchiveIndex() const
{
    if (FArchives.empty())
        return -1;
    for (int i = 0; i < int(FArchives.size()); ++i)
        if (FArchives[std::size_t(i)].FilePath.compare(FSelectedFilePath, Qt::CaseInsensitive) == 0)
            return i;
    const int row = gridBkpArchives->currentRow();
    return row >= 0 && row < int(FArchives.size()) ? row : 0;
}

void TBackupRestoreForm::SelectArchiveRow(int ARow)
{
    if (ARow < 0 || ARow >= int(FArchives.size()))
        return;
    FSelectedFilePath = FArchives[std::size_t(ARow)].FilePath;
    gridBkpArchives->selectRow(ARow);
    UpdateActionButtons();
}

void TBackupRestoreForm::UpdateActionButtons()
{
    const int i = GetSelectedArchiveIndex();
    btnBkpRestoreSelected->setEnabled(i >= 0 && FArchives[std::size_t(i)].IsValid);
    btnBkpSaveCopyAs->setEnabled(i >= 0);
    btnBkpDeleteSelected->setEnabled(i >= 0);
    btnBkpClearHistory->setEnabled(!FHistory.empty());
}

void TBackupRestoreForm::UpdateStatusPill()
{
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    QColor fill, border, text;
    switch (PillKind(FValidCount, FCorruptCount)) {
    case TPillKind::Corrupt:
        fill = QColor(QString::fromLatin1(FIsDark ? "#450A0A" : "#FEE2E2"));
        border = QColor(QString::fromLatin1(FIsDark ? "#F87171" : "#DC2626"));
        text = QColor(QString::fromLatin1(FIsDark ? "#FCA5A5" : "#B91C1C"));
        break;
    case TPillKind::Empty:
        fill = Color(pal.SubtleSurface);
        border = Color(pal.DividerLine);
        text = Color(pal.SecondaryText);
        break;
    case TPillKind::Verified:
        fill = QColor(QString::fromLatin1(FIsDark ? "#064E3B" : "#DCFCE7"));
        border = QColor(QString::fromLatin1(FIsDark ? "#34D399" : "#16A34A"));
        text = QColor(QString::fromLatin1(FIsDark ? "#6EE7B7" : "#15803D"));
        break;
    }
    recBkpStatusPill->SetColors(fill, border);
    lblBkpStatusPill->setFont(::Theme::Manager::UiFont(10.5, true));
    lblBkpStatusPill->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(text.name(QColor::HexRgb).toUpper()));
    lblBkpStatusPill->setText(PillText(FValidCount, FCorruptCount));
}

void TBackupRestoreForm::SetFooter(const QString& AText)
{
    // Names and errors come from outside: escaped before they enter the rich label.
    lblBkpFooterStatus->setText(AText.toHtmlEscaped());
}

void TBackupRestoreForm::Repaint()
{
    lblBkpFooterStatus->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- actions

void TBackupRestoreForm::CreateBackupNow()
{
    if (!FService)
        return;
    SetFooter(QStringLiteral("Creating cross-platform .zip backup..."));
    Repaint();
    TBackupArchiveInfo info;
    QString error;
    if (FService->CreateManagedBackup(chkBkpIncludeAudio->isChecked(), edtBkpNote->text().trimmed(), info, error, false)) {
        edtBkpNote->clear();
        VerifyAndRefreshAll(false, info.FilePath);
        SetFooter(QStringLiteral("Backup created & verified: %1 (%2)").arg(info.FileName, info.GetSizeText()));
    } else {
        VerifyAndRefreshAll(false, QString());
        SetFooter(QStringLiteral("Backup failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Backup Failed:\r\n") + error);
    }
}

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
    SetFooter(QStringLiteral("Exporting backup .zip..."));
    Repaint();
    TBackupArchiveInfo info;
    QString error;
    if (FService->ExportBackupToFile(path, chkBkpIncludeAudio->isChecked(), edtBkpNote->text().trimmed(), info, error,
                                     TBackupOperationKind::bokExport, false)) {
        VerifyAndRefreshAll(false, QString());
        SetFooter(QStringLiteral("Exported verified backup to %1 (%2)").arg(info.FileName, info.GetSizeText()));
    } else {
        VerifyAndRefreshAll(false, QString());
        SetFooter(QStringLiteral("Export failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Export Failed:\r\n") + error);
    }
}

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
        SetFooter(QStringLiteral("Import failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Import Failed:\r\n") + error);
        return;
    }
    VerifyAndRefreshAll(false, info.FilePath);
    SetFooter(QStringLiteral("Imported verified archive: %1 (%2)").arg(info.FileName, info.SourcePlatform));
    if (Dialogs.AskYesNo(this,
                         QStringLiteral("Archive \"%1\" (%2, %3) was verified and added to your Backups list.\r\n\r\n"
                                        "Would you like to restore this backup right now?")
                             .arg(info.FileName, info.SourcePlatform, info.GetSummaryText()),
                         false))
        PerformRestore(info.FilePath);
}

void TBackupRestoreForm::VerifyRefresh()
{
    VerifyAndRefreshAll(true, QString());
    if (FCorruptCount == 0)
        SetFooter(QStringLiteral("Verification complete: all %1 archive(s) passed integrity checks.").arg(FValidCount));
    else
        SetFooter(QStringLiteral("Verification finished: %1 valid, %2 corrupt archive(s) flagged in red.")
                      .arg(FValidCount)
                      .arg(FCorruptCount));
}

void TBackupRestoreForm::RestoreSelected()
{
    const int i = GetSelectedArchiveIndex();
    if (i < 0)
        return;
    const TBackupArchiveInfo a = FArchives[std::size_t(i)];
    if (!a.IsValid) {
        Dialogs.ShowMessage(this, QStringLiteral("The selected archive failed verification and cannot be restored:\r\n") +
                                      a.ErrorMessage);
        return;
    }
    if (Dialogs.AskYesNo(this,
                         QStringLiteral("Restore user data from \"%1\"?\r\n\r\nSource Platform: %2\r\nContents: %3\r\n\r\n"
                                        "Quillhaven will automatically save a pre-restore safety .zip backup of your current "
                                        "data first, then replace your active database, rig definitions, and included "
                                        "recordings.")
                             .arg(a.FileName, a.SourcePlatform, a.GetSummaryText()),
                         false))
        PerformRestore(a.FilePath);
}

void TBackupRestoreForm::PerformRestore(const QString& AZipPath)
{
    if (!FService)
        return;
    SetFooter(QStringLiteral("Creating automatic pre-restore safety snapshot and restoring data..."));
    Repaint();
    QString safety, error;
    const QString name = QFileInfo(AZipPath).fileName();
    if (FService->RestoreFromArchive(AZipPath, true, safety, error)) {
        VerifyAndRefreshAll(false, AZipPath);
        const QString safetyName = QFileInfo(safety).fileName();
        SetFooter(safety.isEmpty() ? QStringLiteral("Restored \"%1\" successfully.").arg(name)
                                   : QStringLiteral("Restored \"%1\" successfully (Safety snapshot saved: %2).").arg(name, safetyName));
        QString text = QStringLiteral("Restore Complete!\r\n\r\nRestored from: ") + name + QStringLiteral("\r\n");
        if (!safety.isEmpty())
            text += QStringLiteral("Pre-restore safety backup: ") + safetyName + QStringLiteral("\r\n");
        text += QStringLiteral("\r\nAll callsigns, contacts, memories, rig definitions, and settings have been reloaded.");
        Dialogs.ShowMessage(this, text);
    } else {
        VerifyAndRefreshAll(false, QString());
        SetFooter(QStringLiteral("Restore failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Restore Failed:\r\n") + error);
    }
}

void TBackupRestoreForm::SaveCopyAs()
{
    const int i = GetSelectedArchiveIndex();
    if (i < 0)
        return;
    const TBackupArchiveInfo a = FArchives[std::size_t(i)];
    if (!QFileInfo::exists(a.FilePath)) {
        VerifyAndRefreshAll(false, QString());
        return;
    }
    QString path = Dialogs.PickSaveZip(this, a.FileName).trimmed();
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".zip");
    if (QFileInfo(path).absoluteFilePath() != QFileInfo(a.FilePath).absoluteFilePath())
        QFile::remove(path);
    QFile src(a.FilePath);
    if (!src.copy(path)) {
        Dialogs.ShowMessage(this, QStringLiteral("Unable to save copy:\r\n") + src.errorString());
        return;
    }
    if (FService) {
        try {
            FService->AppendHistory(TBackupOperationKind::bokExport, true, QFileInfo(path).fileName(), a.FileSizeBytes,
                                    QStringLiteral("Saved copy of ") + a.FileName + QStringLiteral(" to external folder"));
            FHistory = FService->GetHistory();
        } catch (const std::exception&) {
        }
        FillHistoryGrid();
        UpdateActionButtons();
    }
    SetFooter(QStringLiteral("Saved backup copy to: ") + path);
}

void TBackupRestoreForm::DeleteSelected()
{
    const int i = GetSelectedArchiveIndex();
    if (i < 0 || !FService)
        return;
    const TBackupArchiveInfo a = FArchives[std::size_t(i)];
    if (!Dialogs.AskYesNo(this, QStringLiteral("Permanently delete backup archive \"%1\" (%2)?").arg(a.FileName, a.GetSizeText()), true))
        return;
    QString error;
    if (FService->DeleteBackupArchive(a.FilePath, error)) {
        FSelectedFilePath.clear();
        VerifyAndRefreshAll(false, QString());
        SetFooter(QStringLiteral("Deleted backup archive: ") + a.FileName);
    } else {
        Dialogs.ShowMessage(this, QStringLiteral("Delete Failed:\r\n") + error);
    }
}

void TBackupRestoreForm::ClearHistory()
{
    if (!FService || FHistory.empty())
        return;
    if (!Dialogs.AskYesNo(this,
                          QStringLiteral("Clear the Backup & Restore operation history log?\r\n"
                                         "(Existing .zip backup files on disk will NOT be deleted.)"),
                          false))
        return;
    FService->ClearHistory();
    FHistory = FService->GetHistory();
    FillHistoryGrid();
    UpdateActionButtons();
    SetFooter(QStringLiteral("Operation history cleared."));
}

void TBackupRestoreForm::PurgeNow()
{
    if (!FService)
        return;
    const int days = PurgeRetentionDays();
    SetPurgeRetentionDays(days);
    std::int64_t bytes = 0;
    const int count = FService->CountBackupsOlderThanDays(days, bytes);
    if (count > 0) {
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
        SetFooter(deleted == 0 ? QStringLiteral("No backup archives older than %1 day%2 found.").arg(days).arg(DaysPlural(days))
                               : QStringLiteral("Purged %1 backup archive(s) older than %2 day%3 (%4 reclaimed).")
                                     .arg(deleted)
                                     .arg(days)
                                     .arg(DaysPlural(days), FormatByteSize(reclaimed)));
    } else {
        SetFooter(QStringLiteral("Purge failed: ") + error);
        Dialogs.ShowMessage(this, QStringLiteral("Purge Failed:\r\n") + error);
    }
}

void TBackupRestoreForm::ExecuteExitBackupAndPurge()
{
    if (!FService)
        return;
    LoadWindowSettings();
    if (chkBkpAutoOnExit->isChecked()) {
        TBackupArchiveInfo info;
        QString error;
        FService->CreateManagedBackup(chkBkpIncludeAudio->isChecked(), QStringLiteral("Auto Backup on Exit"), info, error, false);
    }
    if (chkBkpAutoPurge->isChecked()) {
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
    ::Theme::Manager::ApplyDarkTitleBar(this, FIsDark);
    FLastAutoVerifyTick = TickMs();
    VerifyAndRefreshAll(false, QString());
}

void TBackupRestoreForm::ToggleWindow()
{
    if (isVisible())
        close();
    else
        OpenWindow();
}

void TBackupRestoreForm::showEvent(QShowEvent* AEvent)
{
    QWidget::showEvent(AEvent);
    ApplyTheme(FIsDark);
    LayoutResponsiveControls();
    FLastAutoVerifyTick = TickMs();
    VerifyAndRefreshAll(false, QString());
}

bool TBackupRestoreForm::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::WindowActivate && isVisible()) {
        const std::uint64_t now = TickMs();
        if (ShouldRefreshOnActivate(now, FLastAutoVerifyTick)) {
            FLastAutoVerifyTick = now;
            VerifyAndRefreshAll(false, QString());
        }
    }
    return QWidget::event(AEvent);
}

void TBackupRestoreForm::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    LayoutResponsiveControls();
}

void TBackupRestoreForm::closeEvent(QCloseEvent* AEvent)
{
    SaveWindowSettings();
    QWidget::closeEvent(AEvent);
}

void TBackupRestoreForm::keyPressEvent(QKeyEvent* AEvent)
{
    switch (AEvent->key()) {
    case Qt::Key_F1:
        if (OnRequestHelp)
            OnRequestHelp(this);
        return;
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_F5:
        VerifyAndRefreshAll(true, QString());
        return;
    default:
        QWidget::keyPressEvent(AEvent);
    }
}

void TBackupRestoreForm::OnSplitterMoved()
{
    const int body = splitterBkpBody->height();
    if (body <= 220)
        return;
    FSplitRatio = ClampSplitRatio(double(pnlBkpArchivesCard->height()) / double(body));
    LayoutResponsiveControls();
}

void TBackupRestoreForm::LayoutResponsiveControls()
{
    if (width() < 320)
        return;
    // Banner.
    const int bw = recBkpBanner->width();
    btnBkpHelp->setGeometry(bw - 46, 14, 32, 32);
    recBkpStatusPill->setGeometry(bw - 46 - 10 - 216, 15, 216, 30);
    lblBkpStatusPill->setGeometry(0, 0, 216, 30);
    const int textWidth = BannerTextWidth(recBkpStatusPill->x());
    lblBkpTitle->setGeometry(16, 7, textWidth > 0 ? textWidth : 400, 26);
    lblBkpSubtitle->setGeometry(16, 33, textWidth > 0 ? textWidth : 400, 20);
    // Action card.
    const int cw = recBkpActionCard->width();
    if (cw > 400)
        Place(ActionCardLayout(cw, QFontMetrics(lblBkpActionHdr->font()).horizontalAdvance(lblBkpActionHdr->text()) + 2),
              recBkpActionCard);
    // Body.
    const int bh = splitterBkpBody->height();
    if (lytBkpBody->width() > 300 && bh > 220) {
        const int top = ArchivesCardHeight(bh - splitterBkpBody->handleWidth(), FSplitRatio);
        splitterBkpBody->blockSignals(true);
        splitterBkpBody->setSizes({top, bh - splitterBkpBody->handleWidth() - top});
        splitterBkpBody->blockSignals(false);
    }
    const int aw = pnlBkpArchivesCard->width();
    recBkpArchivesHdr->setGeometry(1, 1, aw - 2, 38);
    if (aw > 420)
        Place(ArchivesHeaderLayout(aw - 2), recBkpArchivesHdr);
    gridBkpArchives->setGeometry(8, 44, aw - 16, std::max(0, pnlBkpArchivesCard->height() - 52));
    const int hw = pnlBkpHistoryCard->width();
    recBkpHistoryHdr->setGeometry(1, 1, hw - 2, 36);
    if (hw > 320)
        Place(HistoryHeaderLayout(hw - 2), recBkpHistoryHdr);
    gridBkpHistory->setGeometry(8, 42, hw - 16, std::max(0, pnlBkpHistoryCard->height() - 50));
    // The body the cards stand in, inside the margins of lytBkpBody.
    const int bodyWidth = splitterBkpBody->width();
    const std::vector<int> ac = ArchiveColumnWidths(bodyWidth);
    for (int c = 0; c < int(ac.size()); ++c)
        gridBkpArchives->setColumnWidth(c, ac[std::size_t(c)]);
    const std::vector<int> hc = HistoryColumnWidths(bodyWidth);
    for (int c = 0; c < int(hc.size()); ++c)
        gridBkpHistory->setColumnWidth(c, hc[std::size_t(c)]);
    // Footer.
    if (recBkpFooter->width() > 260)
        Place(FooterLayout(recBkpFooter->width()), recBkpFooter);
    if (FService || !lblBkpDataDir->text().isEmpty())
        lblBkpDataDir->setText(DataFolderLabelText(App::Paths::GetDataDir(), lblBkpDataDir->width()));
}

void TBackupRestoreForm::ApplyTheme(bool AIsDark)
{
    FIsDark = AIsDark;
    ::Theme::Manager::ApplyDarkTitleBar(this, AIsDark);
    const TThemePalette pal = Model::Theme::GetThemePalette(AIsDark);
    setPalette(::Theme::Manager::ToQPalette(pal));
    setAutoFillBackground(true);
    recBkpBanner->SetColors(Color(pal.HeaderBackground), Color(pal.HeaderBorder));
    recBkpFooter->SetColors(Color(pal.HeaderBackground), Color(pal.HeaderBorder));
    for (View::TShapePanel* c : {recBkpActionCard, pnlBkpArchivesCard, pnlBkpHistoryCard})
        c->SetColors(Color(pal.CardBackground), Color(pal.CardBorder));
    for (View::TShapePanel* h : {recBkpArchivesHdr, recBkpHistoryHdr})
        h->SetColors(Color(pal.SubtleSurface), Color(pal.DividerLine));
    lblBkpTitle->setFont(::Theme::Manager::UiFont(16.5, true));
    lblBkpTitle->setText(QStringLiteral("<font color=\"%1\">&#9679;</font>&nbsp;&nbsp;<font color=\"%2\"><b>Backup &amp; "
                                        "Restore User Data</b></font>")
                             .arg(Hex(pal.AccentText), Hex(pal.TitleText)));
    const auto label = [&](QLabel* ALabel, TAlphaColor AColor, double ASize, bool ABold) {
        ALabel->setFont(::Theme::Manager::UiFont(ASize, ABold));
        ALabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(Hex(AColor)));
    };
    label(lblBkpSubtitle, pal.SubtitleText, 11, false);
    for (QLabel* l : {lblBkpActionHdr, lblBkpArchivesHdr, lblBkpHistoryHdr})
        label(l, pal.AccentText, 10.5, true);
    label(lblBkpDataDir, pal.MutedText, 10.2, true);
    label(lblBkpNote, pal.SecondaryText, 10.5, true);
    label(lblBkpPurgeDaysUnit, pal.SecondaryText, 10.8, true);
    label(lblBkpFooterStatus, pal.SecondaryText, 11, false);
    FCheckStyle->SetTheme(AIsDark);
    for (QCheckBox* c : {chkBkpIncludeAudio, chkBkpAutoOnExit, chkBkpAutoPurge}) {
        if (c->style() != FCheckStyle)
            c->setStyle(FCheckStyle);
        c->setFont(::Theme::Manager::UiFont(11.2, true));
        View::ConfigWidgets::SetTextColor(c, pal.PrimaryText);
    }
    ::Theme::Manager::ApplyModernEditStyle(edtBkpNote, AIsDark, 11.5, false);
    ::Theme::Manager::ApplyModernEditStyle(edtBkpPurgeDays, AIsDark, 11.5, true);
    ::Theme::Manager::ApplyModernComboStyle(cmbBkpPurgeDays, AIsDark);

    const auto button = [&](QPushButton* AButton, TAlphaColor AFill, TAlphaColor ABorder, TAlphaColor AHover,
                            TAlphaColor AHoverBorder, TAlphaColor ADown, TAlphaColor AText, double ASize) {
        AButton->setFont(::Theme::Manager::UiFont(ASize, true));
        AButton->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 8px; color: %6; padding: 0 4px; }"
                           "QPushButton:hover { background: %3; border-color: %4; }"
                           "QPushButton:pressed { background: %5; border-color: %4; }"
                           "QPushButton:disabled { background: %7; border-color: %8; color: %9; }")
                .arg(Hex(AFill), Hex(ABorder), Hex(AHover), Hex(AHoverBorder), Hex(ADown), Hex(AText), Hex(pal.DisabledFill),
                     Hex(pal.DisabledBorder), Hex(pal.DisabledText)));
    };
    for (QPushButton* b : {btnBkpCreateNow, btnBkpRestoreSelected})
        button(b, pal.PrimaryButtonFill, pal.PrimaryButtonFill, pal.PrimaryButtonHover, pal.PrimaryButtonHover,
               pal.PrimaryButtonDown, pal.PrimaryButtonText, 11.2);
    for (QPushButton* b : {btnBkpPurgeNow, btnBkpDeleteSelected})
        button(b, pal.DangerButtonFill, pal.DangerButtonBorder, pal.DangerButtonHover, pal.DangerButtonText,
               pal.DangerButtonDown, pal.DangerButtonText, 11.2);
    for (QPushButton* b : {btnBkpExportZip, btnBkpImportZip, btnBkpOpenBackupsDir, btnBkpOpenDataDir, btnBkpVerifyRefresh,
                           btnBkpSaveCopyAs, btnBkpClearHistory, btnBkpClose, btnBkpHelp})
        button(b, pal.SecondaryButtonFill, pal.SecondaryButtonBorder, pal.SecondaryButtonHover, pal.SecondaryButtonHoverBorder,
               pal.SecondaryButtonDown, pal.SecondaryButtonText, b == btnBkpHelp ? 13 : 11.2);

    StyleGrids();
    splitterBkpBody->setStyleSheet(QStringLiteral("QSplitter::handle { background: %1; } QSplitter::handle:hover { background: %2; }"
                                                  "QSplitter::handle:pressed { background: %3; }")
                                       .arg(Hex(pal.WindowBackground), Hex(pal.SubtleSurface), Hex(pal.PrimaryButtonFill)));
    FillArchivesGrid(FSelectedFilePath);
    FillHistoryGrid();
    UpdateStatusPill();
    UpdateActionButtons();
}

void TBackupRestoreForm::StyleGrids()
{
    const TThemePalette pal = Model::Theme::GetThemePalette(FIsDark);
    for (QTableWidget* g : {gridBkpArchives, gridBkpHistory}) {
        g->verticalHeader()->setDefaultSectionSize(26);
        g->horizontalHeader()->setFixedHeight(28);
        g->setFont(::Theme::Manager::UiFont(11));
        g->horizontalHeader()->setFont(::Theme::Manager::UiFont(10.5, true));
        g->setShowGrid(true);
        g->setFrameShape(QFrame::NoFrame);
        g->setStyleSheet(
            QStringLiteral("QTableWidget { background: %1; color: %2; gridline-color: %3; border: none; "
                           "selection-background-color: %4; selection-color: %5; }"
                           "QHeaderView { background: %6; border: none; }"
                           "QHeaderView::section { background: %6; color: %7; border: none; border-right: 1px solid %3; "
                           "border-bottom: 1px solid %3; padding: 0 4px; }"
                           "QTableWidget::item:selected { background: %4; color: %5; }"
                           "QTableWidget::item:focus { border: 1px solid %8; }")
                .arg(Hex(pal.CardBackground), Hex(pal.PrimaryText), Hex(pal.DividerLine), Hex(pal.SelectionFill),
                     Hex(pal.SelectionText), Hex(pal.SubtleSurface), Hex(pal.SecondaryText), Hex(pal.PrimaryButtonFill)));
    }
}

} // namespace View::BackupRestore
