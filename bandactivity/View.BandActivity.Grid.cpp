// The spot grid of the band-activity controller, on the rig tab's grid units:
// refills that keep sort and grouping, group rows, chips and alert rows, rows
// mapped to spots, and the operator's column order, widths and visibility kept
// as column preferences with the chooser beside the grid.
#include "View.BandActivity.h"

#include "Model.ActivityGrid.h"
#include "Storage.BandActivity.h"
#include "Theme.Manager.h"
#include "View.ActivityGrid.h"
#include "View.ActivityGroup.h"

#include <QApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace View::BandActivity {

namespace {

namespace G = Model::ActivityGrid;
using View::ActivityGrid::TActivityGroupProxy;

int LogicalColumnOfKey(const QString& AKey)
{
    return G::FindActivityColumn(AKey);
}

} // namespace

void TBandActivityController::SetupGrid()
{
    QTableView* grid = FCtrl.Grid;
    if (!grid)
        return;
    auto* header = new View::ActivityGrid::TActivityGroupHeader(grid);
    grid->setHorizontalHeader(header);
    FGridModel = new View::ActivityGrid::TActivityGridModel(grid);
    FGridSort = new View::ActivityGrid::TActivitySortProxy(grid);
    FGridSort->setSourceModel(FGridModel);
    FGridGroups = new TActivityGroupProxy(grid);
    FGridGroups->SetSourceModel(FGridSort);
    grid->setModel(FGridGroups);
    FGridDelegate = new View::ActivityGrid::TActivityGridDelegate(grid);
    FGridDelegate->SetChipStyle(4, 11);
    FGridDelegate->SetCallbacks([this](const QModelIndex& AIndex) { return SpotIndexOfRow(AIndex.row()); },
                                [this](int ASpot) {
                                    return FGridModel && FGridModel->IsOutOfPrivileges(ASpot, FOperatorClassText);
                                });
    grid->setItemDelegate(FGridDelegate);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSortingEnabled(false);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(32);
    grid->setWordWrap(false);
    grid->setShowGrid(false);
    header->setFixedHeight(36);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    ApplyColumnLayout(G::DefaultColumnLayout());

    FColumnWriteTimer = std::make_unique<QTimer>();
    FColumnWriteTimer->setSingleShot(true);
    FColumnWriteTimer->setInterval(250);
    QObject::connect(FColumnWriteTimer.get(), &QTimer::timeout, grid, [this] { WriteColumnPrefs(); });

    QObject::connect(header, &QHeaderView::sectionClicked, grid, [this, header](int ASection) {
        if (header->IsEndingDrag())
            return;
        HandleGridHeaderClick(ASection, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    });
    QObject::connect(header, &QHeaderView::sectionMoved, grid, [this] { HandleGridColumnDropped(); });
    QObject::connect(header, &QHeaderView::sectionResized, grid, [this](int ALogical, int, int ANewSize) {
        if (FApplyingColumns || ANewSize <= 0)
            return;
        FColumnWidths[ALogical] = ANewSize;
        FColumnWriteTimer->start();
    });
    QObject::connect(grid, &QTableView::clicked, grid,
                     [this](const QModelIndex& AIndex) { HandleGridCellClick(AIndex.row()); });
    QObject::connect(grid, &QTableView::doubleClicked, grid,
                     [this](const QModelIndex& AIndex) { HandleGridCellDblClick(AIndex.row()); });
    if (FCtrl.GroupBar)
        FCtrl.GroupBar->OnColumnDropped = [this](int AColumn) { HandleGroupByColumn(AColumn); };
}

void TBandActivityController::ReleaseGrid() noexcept
{
    if (FGridDelegate)
        FGridDelegate->SetCallbacks({}, {});
    if (FCtrl.GroupBar)
        FCtrl.GroupBar->OnColumnDropped = nullptr;
    if (FCtrl.Grid)
        QObject::disconnect(FCtrl.Grid, nullptr, FCtrl.Grid, nullptr);
    if (FCtrl.Grid && FCtrl.Grid->horizontalHeader())
        QObject::disconnect(FCtrl.Grid->horizontalHeader(), nullptr, FCtrl.Grid, nullptr);
    FColumnWriteTimer.reset();
}

// ---- filling

void TBandActivityController::RenderGrid()
{
    if (!FGridModel)
        return;
    const QList<G::TSortKey> sort = FGridSort->SortKeys();
    FGridModel->SetSpots(FFilteredSpots, Now());
    if (sort.isEmpty() && !FFilteredSpots.isEmpty())
        FGridSort->SetSortKeys({G::TSortKey{LogicalColumnOfKey(QStringLiteral("time_utc")), true}});
    UpdateGroupCaptionColumn();
    UpdateGroupButtons();
    FCtrl.Grid->viewport()->update();
}

void TBandActivityController::RefreshGridAges()
{
    if (FGridModel && FCtrl.Grid && !FCtrl.Grid->isColumnHidden(LogicalColumnOfKey(QStringLiteral("age"))))
        FGridModel->RefreshAges(Now());
}

int TBandActivityController::SpotIndexOfRow(int ARow) const
{
    if (!FGridGroups)
        return -1;
    const int sorted = FGridGroups->SortedRowOf(ARow);
    if (sorted < 0)
        return -1;
    const int spot = FGridSort->mapToSource(FGridSort->index(sorted, 0)).row();
    return spot >= 0 && spot < FFilteredSpots.size() ? spot : -1;
}

int TBandActivityController::RowOfSpotIndex(int ASpot) const
{
    if (!FGridGroups || ASpot < 0 || ASpot >= FGridModel->rowCount())
        return -1;
    const int sorted = FGridSort->mapFromSource(FGridModel->index(ASpot, 0)).row();
    return FGridGroups->RowOfSortedRow(sorted);
}

void TBandActivityController::SelectGridRowOfSpot(int ASpot)
{
    if (!FGridGroups || ASpot < 0 || ASpot >= FGridModel->rowCount())
        return;
    int row = RowOfSpotIndex(ASpot);
    if (row < 0 && FGridGroups->IsGrouped()) {
        // Hidden in a collapsed group: every group opens.
        FGridGroups->ExpandAll();
        row = RowOfSpotIndex(ASpot);
    }
    if (row < 0)
        return;
    FCtrl.Grid->selectRow(row);
    FCtrl.Grid->scrollTo(FGridGroups->index(row, 0), QAbstractItemView::PositionAtTop);
}

void TBandActivityController::HandleGridCellClick(int ARow)
{
    if (FGridGroups && FGridGroups->IsGroupRow(ARow)) {
        FGridGroups->ToggleGroup(ARow);
        return;
    }
    const int spot = SpotIndexOfRow(ARow);
    if (spot < 0)
        return;
    FSelectedSpotIndex = spot;
    ShowSpotPopup(spot, true);
}

void TBandActivityController::HandleGridCellDblClick(int ARow)
{
    const int spot = SpotIndexOfRow(ARow);
    if (spot >= 0 && OnLookupCallsign)
        OnLookupCallsign(FFilteredSpots[spot].Callsign);
}

// ---- sorting and grouping

void TBandActivityController::HandleGridHeaderClick(int AColumn, bool AAddLevel)
{
    if (!FGridSort)
        return;
    FGridSort->SetSortKeys(View::ActivityGrid::SortKeysAfterHeaderClick(FGridSort->SortKeys(), AColumn, AAddLevel));
    ApplyGroupOrder();
    UpdateGroupButtons();
}

void TBandActivityController::ApplyGroupOrder()
{
    if (!FGridGroups || !FGridGroups->IsGrouped())
        return;
    QList<bool> descending;
    for (const int c : FGridGroups->GroupColumns()) {
        bool d = false;
        for (const G::TSortKey& k : FGridSort->SortKeys())
            if (k.Column == c)
                d = k.Descending;
        descending.append(d);
    }
    FGridGroups->SetGroupColumns(FGridGroups->GroupColumns(), descending);
}

void TBandActivityController::HandleGroupByColumn(int AColumn)
{
    if (!FGridGroups || AColumn < 0 || AColumn >= G::KActivityColumnCount)
        return;
    QList<int> columns = FGridGroups->GroupColumns();
    if (columns.contains(AColumn))
        return;
    columns.append(AColumn);
    FGridGroups->SetGroupColumns(columns);
    ApplyGroupOrder();
    HandleGridGroupChanged();
}

void TBandActivityController::HandleGridGroupChanged()
{
    UpdateGroupCaptionColumn();
    UpdateGroupButtons();
}

void TBandActivityController::HandleClearGroupClick()
{
    if (!FGridGroups)
        return;
    FGridGroups->SetGroupColumns({});
    HandleGridGroupChanged();
    FCtrl.Grid->viewport()->update();
}

void TBandActivityController::HandleCollapseAllClick()
{
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->CollapseAll();
}

void TBandActivityController::HandleExpandAllClick()
{
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->ExpandAll();
}

void TBandActivityController::UpdateGroupButtons()
{
    const bool grouped = FGridGroups && FGridGroups->IsGrouped();
    for (QPushButton* b : {FCtrl.BtnClearGroup, FCtrl.BtnCollapseAll, FCtrl.BtnExpandAll})
        if (b)
            b->setEnabled(grouped);
    if (FCtrl.GroupBar) {
        QStringList captions;
        if (FGridGroups)
            for (const int c : FGridGroups->GroupColumns())
                captions << QString::fromUtf8(G::KActivityColumns[c].Header);
        FCtrl.GroupBar->SetGroupCaptions(captions);
    }
}

void TBandActivityController::UpdateGroupCaptionColumn()
{
    if (!FGridGroups || !FCtrl.Grid)
        return;
    // The group's caption shows in the first visible column.
    QHeaderView* header = FCtrl.Grid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!header->isSectionHidden(logical)) {
            FGridGroups->SetCaptionColumn(logical);
            return;
        }
    }
}

QList<Model::ActivityGrid::TSortKey> TBandActivityController::GridSortKeys() const
{
    return FGridSort ? FGridSort->SortKeys() : QList<G::TSortKey>();
}

QList<int> TBandActivityController::GridGroupColumns() const
{
    return FGridGroups ? FGridGroups->GroupColumns() : QList<int>();
}

// ---- columns

QList<Model::ActivityGrid::TColumnLayout> TBandActivityController::CurrentColumnLayout() const
{
    QList<G::TColumnLayout> layout;
    if (!FCtrl.Grid)
        return layout;
    QHeaderView* header = FCtrl.Grid->horizontalHeader();
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        const auto width = FColumnWidths.find(logical);
        layout.append({QString::fromLatin1(G::KActivityColumns[logical].Key),
                       width != FColumnWidths.end() ? width->second : header->sectionSize(logical),
                       !header->isSectionHidden(logical)});
    }
    return layout;
}

void TBandActivityController::ApplyColumnLayout(const QList<Model::ActivityGrid::TColumnLayout>& ALayout)
{
    if (!FCtrl.Grid)
        return;
    QHeaderView* header = FCtrl.Grid->horizontalHeader();
    FApplyingColumns = true;
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->SetGroupColumns({});
    for (qsizetype i = 0; i < ALayout.size(); ++i) {
        const int logical = LogicalColumnOfKey(ALayout[i].Key);
        if (logical < 0)
            continue;
        header->moveSection(header->visualIndex(logical), int(i));
        FColumnWidths[logical] = ALayout[i].Width;
        header->resizeSection(logical, ALayout[i].Width);
        header->setSectionHidden(logical, !ALayout[i].Visible);
    }
    FApplyingColumns = false;
    UpdateGroupCaptionColumn();
    UpdateGroupButtons();
    FCtrl.Grid->viewport()->update();
}

void TBandActivityController::ApplySavedColumnPrefs()
{
    if (!FStorage)
        return;
    const QList<Model::BandActivity::TGridColumnPref> prefs = FStorage->LoadColumnPrefs();
    if (prefs.isEmpty())
        return;
    ApplyColumnLayout(G::ApplyColumnPrefs(CurrentColumnLayout(), prefs));
}

void TBandActivityController::WriteColumnPrefs()
{
    if (!FCtrl.Grid || !FStorage || FApplyingColumns)
        return;
    if (FColumnWriteTimer)
        FColumnWriteTimer->stop();
    FStorage->SaveColumnPrefs(G::ColumnPrefsOf(CurrentColumnLayout()));
}

void TBandActivityController::RebuildColumnsList()
{
    QListWidget* list = FCtrl.LbColumns;
    if (!list)
        return;
    FUpdatingColumnsUI = true;
    QString selectedKey;
    if (QListWidgetItem* item = list->currentItem())
        selectedKey = item->data(Qt::UserRole).toString();
    list->clear();
    for (const G::TColumnLayout& c : CurrentColumnLayout()) {
        auto* item = new QListWidgetItem(QString::fromUtf8(G::KActivityColumns[LogicalColumnOfKey(c.Key)].Header));
        item->setData(Qt::UserRole, c.Key);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(c.Visible ? Qt::Checked : Qt::Unchecked);
        list->addItem(item);
        if (c.Key == selectedKey)
            list->setCurrentItem(item);
    }
    FUpdatingColumnsUI = false;
}

void TBandActivityController::HandleToggleColumnsClick()
{
    if (!FCtrl.PnlColumnChooser)
        return;
    const bool show = !FCtrl.PnlColumnChooser->isVisible();
    FCtrl.PnlColumnChooser->setVisible(show);
    if (show)
        RebuildColumnsList();
}

void TBandActivityController::HandleColumnsCheckChanged(QListWidgetItem* AItem)
{
    if (FUpdatingColumnsUI || !AItem || !FCtrl.Grid)
        return;
    const int logical = LogicalColumnOfKey(AItem->data(Qt::UserRole).toString());
    if (logical < 0)
        return;
    QHeaderView* header = FCtrl.Grid->horizontalHeader();
    if (AItem->checkState() == Qt::Checked) {
        header->setSectionHidden(logical, false);
        header->resizeSection(logical, FColumnWidths[logical]);
        WriteColumnPrefs();
    } else if (G::CanHideColumn(CurrentColumnLayout(), header->visualIndex(logical))) {
        header->setSectionHidden(logical, true);
        WriteColumnPrefs();
    } else {
        FUpdatingColumnsUI = true;
        AItem->setCheckState(Qt::Checked);
        FUpdatingColumnsUI = false;
    }
    UpdateGroupCaptionColumn();
}

void TBandActivityController::MoveChooserItem(int ADelta)
{
    QListWidget* list = FCtrl.LbColumns;
    if (!list || !FCtrl.Grid)
        return;
    const int from = list->currentRow();
    const int to = G::ChooserMoveTarget(from, ADelta, FCtrl.Grid->horizontalHeader()->count());
    if (to < 0)
        return;
    QHeaderView* header = FCtrl.Grid->horizontalHeader();
    FApplyingColumns = true;
    if (FGridGroups && FGridGroups->IsGrouped())
        FGridGroups->SetGroupColumns({});
    header->moveSection(from, to);
    FApplyingColumns = false;
    WriteColumnPrefs();
    RebuildColumnsList();
    list->setCurrentRow(to);
    RenderGrid();
}

void TBandActivityController::HandleColUpClick()
{
    MoveChooserItem(-1);
}

void TBandActivityController::HandleColDownClick()
{
    MoveChooserItem(1);
}

void TBandActivityController::HandleColShowAllClick()
{
    if (!FCtrl.Grid)
        return;
    QHeaderView* header = FCtrl.Grid->horizontalHeader();
    FApplyingColumns = true;
    for (int c = 0; c < header->count(); ++c)
        if (header->isSectionHidden(c)) {
            header->setSectionHidden(c, false);
            header->resizeSection(c, FColumnWidths[c]);
        }
    FApplyingColumns = false;
    WriteColumnPrefs();
    RebuildColumnsList();
}

void TBandActivityController::HandleColResetClick()
{
    if (FStorage)
        FStorage->ResetColumnPrefs();
    ApplyColumnLayout(G::DefaultColumnLayout());
    RebuildColumnsList();
    RenderGrid();
}

void TBandActivityController::HandleGridColumnDropped()
{
    if (FApplyingColumns)
        return;
    WriteColumnPrefs();
    RebuildColumnsList();
    UpdateGroupCaptionColumn();
}

// ---- theme

void TBandActivityController::ApplyGridTheme()
{
    QTableView* grid = FCtrl.Grid;
    if (!grid)
        return;
    using namespace Theme::Manager;
    using Model::Theme::ColorToHtmlHex;
    const TThemePalette pal = GetThemePalette(FIsDark);
    if (FGridDelegate)
        FGridDelegate->SetDark(FIsDark);
    grid->setFont(UiFont(12));
    grid->horizontalHeader()->setFont(UiFont(11.5, true));
    grid->setAlternatingRowColors(true);
    grid->setStyleSheet(
        QStringLiteral("QTableView { background-color: %1; alternate-background-color: %2; color: %3;"
                       " border: none; selection-background-color: %4; selection-color: %5; }"
                       "QHeaderView::section { background-color: %6; color: %7; border: none;"
                       " border-right: 1px solid %8; border-bottom: 1px solid %8; padding: 0px 6px; }"
                       "QHeaderView { background-color: %6; border: none; }")
            .arg(ColorToHtmlHex(pal.CardBackground), ColorToHtmlHex(pal.SubtleSurface),
                 ColorToHtmlHex(pal.PrimaryText), ColorToHtmlHex(pal.SelectionFill), ColorToHtmlHex(pal.SelectionText),
                 ColorToHtmlHex(pal.SubtleSurface), ColorToHtmlHex(pal.SecondaryText),
                 ColorToHtmlHex(pal.DividerLine)));
    const QString bar = SlimScrollBarStyleSheet(pal.CardBackground, pal.SecondaryButtonBorder);
    grid->verticalScrollBar()->setStyleSheet(bar);
    grid->horizontalScrollBar()->setStyleSheet(bar);
    if (FCtrl.GroupBar)
        FCtrl.GroupBar->SetColors(ToQColor(pal.PanelBackground), ToQColor(pal.SecondaryText),
                                  ToQColor(pal.BadgeBackground), ToQColor(pal.BadgeText));
    grid->viewport()->update();
}

} // namespace View::BandActivity
