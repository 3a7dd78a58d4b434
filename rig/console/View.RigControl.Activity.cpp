// The rig tab's band-activity grid: filled from the filtered spots, the sort
// kept across refills (the stored one only until the grid has its own), the
// selection kept by spot key, the age tick, and QSY on double-click.
#include "View.RigControl.Internal.h"

#include "View.ActivityGrid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>

namespace View::RigControl {

using namespace Model::ActivityGrid;
using namespace Model::RigControl;
using View::ActivityGrid::TActivityGridDelegate;
using View::ActivityGrid::TActivityGridModel;
using View::ActivityGrid::TActivitySortProxy;

void TRigControlController::SetupActivityGrid()
{
    QTableView* g = FCtrl.GridActivity;
    if (!g)
        return;
    FActivityModel = new TActivityGridModel(g);
    FActivityProxy = new TActivitySortProxy(g);
    FActivityProxy->setSourceModel(FActivityModel);
    FActivityDelegate = new TActivityGridDelegate(g);
    FActivityDelegate->SetCallbacks(
        [this](const QModelIndex& AIndex) { return GetSpotIndexForGridRow(AIndex.row()); },
        [this](int ARow) { return FActivityModel && FActivityModel->IsOutOfPrivileges(ARow, FOperatorClassText); });
    g->setModel(FActivityProxy);
    g->setItemDelegate(FActivityDelegate);
    g->setSortingEnabled(false); // the header clicks sort through the key list
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setAlternatingRowColors(true);
    g->setWordWrap(false);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(27);
    QHeaderView* header = g->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    for (int c = 0; c < KActivityColumnCount; ++c) {
        g->setColumnWidth(c, KActivityColumns[c].Width);
        g->setColumnHidden(c, !KActivityColumns[c].Shown);
    }
    connect(header, &QHeaderView::sectionClicked, this, [this](int AColumn) {
        Guarded("activity sort", [&] {
            HandleActivityHeaderClick(AColumn, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
        });
    });
    connect(g, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        Guarded("activity double-click", [&] { HandleActivityGridCellDblClick(AIndex.column(), AIndex.row()); });
    });
}

void TRigControlController::ReleaseActivityGrid() noexcept
{
    // The grid outlives the controller: it must not call back into it.
    if (FActivityDelegate)
        FActivityDelegate->SetCallbacks({}, {});
}

void TRigControlController::UpdateFilteredBandSpots(const QList<TBandSpot>& ASpots)
{
    FHasFilteredSpotFeed = true;
    FFilteredBandSpots = ASpots;
    RefreshActivityGrid();
}

void TRigControlController::RefreshActivityGrid()
{
    if (FCtrl.LblActivityCount)
        FCtrl.LblActivityCount->setText(ActivityCountText(int(FFilteredBandSpots.size())));
    QTableView* g = FCtrl.GridActivity;
    if (!g || !FActivityModel || !FActivityProxy)
        return;

    // The selection follows its spot, not its row.
    QString selectedKey;
    if (const QItemSelectionModel* sel = g->selectionModel(); sel && sel->hasSelection()) {
        const QModelIndexList rows = sel->selectedRows();
        if (!rows.isEmpty())
            selectedKey = rows.front().data(TActivityGridModel::KSpotKeyRole).toString();
    }
    const QList<TSortKey> current = FActivityProxy->SortKeys();
    const QList<TSortKey> keys =
        ResolveRefillSort(current, int(FFilteredBandSpots.size()),
                          LoadSetting(QStringLiteral("rig_act_sort_col"), QString()),
                          LoadSetting(QStringLiteral("rig_act_sort_dir"), QStringLiteral("desc")), FAppStorage != nullptr);

    const bool updates = g->updatesEnabled();
    g->setUpdatesEnabled(false);
    FActivityModel->SetSpots(FFilteredBandSpots, Model::BandActivity::NowUtc());
    if (!keys.isEmpty() && keys != current)
        ApplyActivitySortKeys(keys);
    const int row = FActivityModel->RowOfSpotKey(selectedKey);
    if (row >= 0 && g->selectionModel()) {
        const QModelIndex at = FActivityProxy->mapFromSource(FActivityModel->index(row, 0));
        g->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    g->setUpdatesEnabled(updates);
    g->viewport()->update();
}

void TRigControlController::ApplyActivitySortKeys(const QList<TSortKey>& AKeys)
{
    if (!FActivityProxy)
        return;
    FActivityProxy->SetSortKeys(AKeys);
    if (!FCtrl.GridActivity)
        return;
    QHeaderView* header = FCtrl.GridActivity->horizontalHeader();
    const QList<TSortKey>& keys = FActivityProxy->SortKeys();
    header->setSortIndicatorShown(!keys.isEmpty());
    if (!keys.isEmpty())
        header->setSortIndicator(keys.front().Column,
                                 keys.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TRigControlController::HandleActivityHeaderClick(int AColumn, bool AAddLevel)
{
    if (AColumn < 0 || AColumn >= KActivityColumnCount || !FActivityProxy)
        return;
    ApplyActivitySortKeys(View::ActivityGrid::SortKeysAfterHeaderClick(FActivityProxy->SortKeys(), AColumn, AAddLevel));
}

QList<TSortKey> TRigControlController::ActivitySortKeys() const
{
    return FActivityProxy ? FActivityProxy->SortKeys() : QList<TSortKey>();
}

void TRigControlController::HandleActivityTimerTick()
{
    Guarded("activity age tick", [&] {
        if (!FCtrl.GridActivity || !FActivityModel || FFilteredBandSpots.isEmpty())
            return;
        const int age = FindActivityGridColumn(QStringLiteral("age"));
        if (age < 0 || FCtrl.GridActivity->isColumnHidden(age))
            return;
        FActivityModel->RefreshAges(Model::BandActivity::NowUtc());
    });
}

int TRigControlController::FindActivityGridColumn(const QString& AName) const
{
    return FCtrl.GridActivity && FActivityModel ? FindActivityColumn(AName) : -1;
}

int TRigControlController::GetSpotIndexForGridRow(int ARow) const
{
    if (!FCtrl.GridActivity || !FActivityProxy || ARow < 0 || ARow >= FActivityProxy->rowCount())
        return -1;
    const int spot = FActivityProxy->mapToSource(FActivityProxy->index(ARow, 0)).row();
    return spot >= 0 && spot < FFilteredBandSpots.size() ? spot : -1;
}

bool TRigControlController::IsSpotOutOfPrivileges(const TBandSpot& ASpot) const
{
    return Model::ActivityGrid::IsSpotOutOfPrivileges(ASpot, FOperatorClassText);
}

void TRigControlController::HandleActivityGridCellDblClick(int /*AColumn*/, int ARow)
{
    const int i = GetSpotIndexForGridRow(ARow);
    if (i < 0)
        return;
    const TBandSpot spot = FFilteredBandSpots[i];
    FTuning.QsyToSpot(spot.FrequencyKHz, spot.Mode);
    if (OnActivitySpotDblClick)
        OnActivitySpotDblClick(spot);
}

} // namespace View::RigControl
