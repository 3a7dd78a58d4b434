// The rig tab's band-activity grid: filled from the filtered spots, the sort
// kept across refills (the stored one only until the grid has its own), the
// selection kept by spot key, the age tick, and QSY on double-click.
#include "View.RigControl.Activity.h"

#include "View.ActivityGrid.h"
#include "View.RigControl.Internal.h"

#include "Model.RigControlTab.h"
#include "Theme.Manager.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>

namespace View::RigControl {

using namespace Model::ActivityGrid;
using namespace Model::RigControlTab;
using View::ActivityGrid::TActivityGridDelegate;
using View::ActivityGrid::TActivityGridModel;
using View::ActivityGrid::TActivitySortProxy;

// Only stores the links. The model, proxy and delegate stay null until SetupActivityGrid has run
// with a grid, so the methods that use them check for null first.
TRigTabActivity::TRigTabActivity(TRigTabActivityLinks ALinks) : FLinks(std::move(ALinks)) {}

TRigTabActivity::~TRigTabActivity() = default;

// Builds the chain spots to model to sort proxy to view. Without a grid it returns early, and the
// tab then still keeps its spot list and count label, with no rows to show.
void TRigTabActivity::SetupActivityGrid()
{
    QTableView* g = FLinks.Grid;
    if (!g)
        return;
    // All three are parented to the grid and are destroyed with it, not with this object. The
    // QPointer members then turn null by themselves.
    FActivityModel = new TActivityGridModel(g);
    FActivityProxy = new TActivitySortProxy(g);
    FActivityProxy->setSourceModel(FActivityModel);
    FActivityDelegate = new TActivityGridDelegate(g);
    // The first callback turns a view row into an index in FFilteredBandSpots. The second hands
    // its row to the source model as it is, without mapping it through the proxy. Both capture
    // this, which is why ReleaseActivityGrid has to clear them.
    FActivityDelegate->SetCallbacks([this](const QModelIndex& AIndex) { return GetSpotIndexForGridRow(AIndex.row()); },
                                    [this](int ARow) {
                                        return FActivityModel && FLinks.OperatorClass &&
                                               FActivityModel->IsOutOfPrivileges(ARow, *FLinks.OperatorClass);
                                    });
    // The model is set before the column loop below, because the header has no sections to size or
    // hide until it knows its columns.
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
    // Hidden columns get their design width too, set before they are hidden.
    for (int c = 0; c < KActivityColumnCount; ++c) {
        g->setColumnWidth(c, KActivityColumns[c].Width);
        g->setColumnHidden(c, !KActivityColumns[c].Shown);
    }
    // The signal carries only the column, so the Shift state is read from the application at the
    // moment of the click. With Shift held the column is added as a further sort level.
    connect(header, &QHeaderView::sectionClicked, this, [this](int AColumn) {
        Platform::RunContained(lcRigTab, "activity sort", [&] {
            HandleActivityHeaderClick(AColumn, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
        });
    });
    // The index belongs to the proxy, so its row is a view row. The handler maps it back to the
    // spot list.
    connect(g, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& AIndex) {
        Platform::RunContained(lcRigTab, "activity double-click",
                               [&] { HandleActivityGridCellDblClick(AIndex.column(), AIndex.row()); });
    });
}

// Swaps both callbacks for empty ones. If the grid was destroyed first, the delegate went with it
// and its pointer is null, so there is nothing to do.
void TRigTabActivity::ReleaseActivityGrid() noexcept
{
    // The grid outlives the controller: it must not call back into it.
    if (FActivityDelegate)
        FActivityDelegate->SetCallbacks({}, {});
}

// The order matters: the list is stored first, the grid is refilled from it, and only then is the
// listener told, so a listener that asks the grid for a spot gets an answer from the new list.
void TRigTabActivity::UpdateFilteredBandSpots(const QList<TBandSpot>& ASpots)
{
    FFilteredBandSpots = ASpots;
    RefreshActivityGrid();
    if (FLinks.OnSpotsChanged)
        FLinks.OnSpotsChanged(FFilteredBandSpots);
}

// Refills the model while keeping sort and selection. Both are read before SetSpots replaces the
// rows and are put back afterwards. The count label is updated even when there is no grid.
void TRigTabActivity::RefreshActivityGrid()
{
    if (FLinks.CountLabel)
        FLinks.CountLabel->setText(ActivityCountText(int(FFilteredBandSpots.size())));
    QTableView* g = FLinks.Grid;
    if (!g || !FActivityModel || !FActivityProxy)
        return;

    // The selection follows its spot, not its row.
    QString selectedKey;
    if (const QItemSelectionModel* sel = g->selectionModel(); sel && sel->hasSelection()) {
        // The grid allows a single selected row, so the first entry is the whole selection. Its
        // key is read through the proxy and stays usable after the rows have changed.
        const QModelIndexList rows = sel->selectedRows();
        if (!rows.isEmpty())
            selectedKey = rows.front().data(TActivityGridModel::KSpotKeyRole).toString();
    }
    // Taken as a copy, so that the comparison below still sees the sort from before the refill.
    const QList<TSortKey> current = FActivityProxy->SortKeys();
    // Calling an empty std::function throws, so LoadSetting is called only when it is set.
    // Otherwise the defaults are passed along with the flag that there is no store.
    const bool hasStore = bool(FLinks.LoadSetting);
    const QList<TSortKey> keys =
        ResolveRefillSort(current, int(FFilteredBandSpots.size()),
                          hasStore ? FLinks.LoadSetting(QStringLiteral("rig_act_sort_col"), QString()) : QString(),
                          hasStore ? FLinks.LoadSetting(QStringLiteral("rig_act_sort_dir"), QStringLiteral("desc"))
                                   : QStringLiteral("desc"),
                          hasStore);

    // The earlier state is remembered instead of assumed to be on, so a refill inside a caller's
    // own block of suspended updates does not end that block early.
    const bool updates = g->updatesEnabled();
    g->setUpdatesEnabled(false);
    FActivityModel->SetSpots(FFilteredBandSpots, Model::BandActivity::NowUtc());
    // An empty result leaves the grid's sort alone, and an unchanged one avoids setting the same
    // keys and indicator again.
    if (!keys.isEmpty() && keys != current)
        ApplyActivitySortKeys(keys);
    // This is a row of the source model, while the selection model works on view indexes, hence
    // the mapping through the proxy. A negative row means the spot has left the list, and no
    // selection is restored.
    const int row = FActivityModel->RowOfSpotKey(selectedKey);
    if (row >= 0 && g->selectionModel()) {
        const QModelIndex at = FActivityProxy->mapFromSource(FActivityModel->index(row, 0));
        g->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    g->setUpdatesEnabled(updates);
    g->viewport()->update();
}

// The header can mark one column only, so it shows the first key. With column 3 descending
// followed by column 1 ascending, the arrow stands on column 3, pointing down the order, and the
// second level is not visible there.
void TRigTabActivity::ApplyActivitySortKeys(const QList<TSortKey>& AKeys)
{
    if (!FActivityProxy)
        return;
    FActivityProxy->SetSortKeys(AKeys);
    if (!FLinks.Grid)
        return;
    QHeaderView* header = FLinks.Grid->horizontalHeader();
    // Read back from the proxy, so the indicator shows the keys it really holds and not just those
    // asked for.
    const QList<TSortKey>& keys = FActivityProxy->SortKeys();
    header->setSortIndicatorShown(!keys.isEmpty());
    if (!keys.isEmpty())
        header->setSortIndicator(keys.front().Column,
                                 keys.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TRigTabActivity::HandleActivityHeaderClick(int AColumn, bool AAddLevel)
{
    if (AColumn < 0 || AColumn >= KActivityColumnCount || !FActivityProxy)
        return;
    ApplyActivitySortKeys(View::ActivityGrid::SortKeysAfterHeaderClick(FActivityProxy->SortKeys(), AColumn, AAddLevel));
}

QList<TSortKey> TRigTabActivity::ActivitySortKeys() const
{
    return FActivityProxy ? FActivityProxy->SortKeys() : QList<TSortKey>();
}

// Refreshes the ages in place without refilling the rows. It does nothing while the list is empty
// or the age column is hidden.
void TRigTabActivity::HandleActivityTimerTick()
{
    Platform::RunContained(lcRigTab, "activity age tick", [&] {
        if (!FLinks.Grid || !FActivityModel || FFilteredBandSpots.isEmpty())
            return;
        const int age = FindActivityGridColumn(QStringLiteral("age"));
        if (age < 0 || FLinks.Grid->isColumnHidden(age))
            return;
        FActivityModel->RefreshAges(Model::BandActivity::NowUtc());
    });
}

int TRigTabActivity::FindActivityGridColumn(const QString& AName) const
{
    return FLinks.Grid && FActivityModel ? FindActivityColumn(AName) : -1;
}

// Maps a view row to an index in FFilteredBandSpots, or -1. If sorting puts the fifth spot on top,
// view row 0 gives 4. This relies on the model keeping its rows in the order of the list given to
// SetSpots.
int TRigTabActivity::GetSpotIndexForGridRow(int ARow) const
{
    if (!FLinks.Grid || !FActivityProxy || ARow < 0 || ARow >= FActivityProxy->rowCount())
        return -1;
    const int spot = FActivityProxy->mapToSource(FActivityProxy->index(ARow, 0)).row();
    // The list is replaced shortly before the model is refilled, so a row of the old model may lie
    // past the end of a shorter new list.
    return spot >= 0 && spot < FFilteredBandSpots.size() ? spot : -1;
}

bool TRigTabActivity::IsSpotOutOfPrivileges(const TBandSpot& ASpot) const
{
    // The full qualification is needed: the member has the same name and would hide the free
    // function.
    return Model::ActivityGrid::IsSpotOutOfPrivileges(ASpot, FLinks.OperatorClass ? *FLinks.OperatorClass : QString());
}

void TRigTabActivity::HandleActivityGridCellDblClick(int /*AColumn*/, int ARow)
{
    const int i = GetSpotIndexForGridRow(ARow);
    if (i < 0)
        return;
    // A copy, so the spot stays valid if the handler causes a new list to be stored while it runs.
    const TBandSpot spot = FFilteredBandSpots[i];
    if (FLinks.OnSpotChosen)
        FLinks.OnSpotChosen(spot);
}

// The text is kept even without a grid, so that ActivityColumnWidthsText can hand it back
// unchanged. Widths are matched by column name: an unknown name is skipped, and a column that is
// not listed keeps its width.
void TRigTabActivity::ApplyActivityColumnWidths(const QString& AStoredText)
{
    FActivityColumnWidths = AStoredText;
    if (!FLinks.Grid || !FActivityModel)
        return;
    for (const TColumnWidth& w : ParseColumnWidths(FActivityColumnWidths))
        if (const int c = FindActivityGridColumn(w.first); c >= 0)
            FLinks.Grid->setColumnWidth(c, w.second);
}

QString TRigTabActivity::ActivityColumnWidthsText() const
{
    // Without a grid to measure, the stored widths are kept as they were.
    if (!FLinks.Grid || !FActivityModel)
        return FActivityColumnWidths;
    // Collects every column in table order, hidden ones included, so the saved text has an entry
    // for each. Qt reports width 0 for a hidden column, which is why its design width is written
    // instead.
    QList<QPair<QString, double>> columns;
    for (int c = 0; c < KActivityColumnCount; ++c)
        // A hidden column has no width of its own: its design width is kept.
        columns.append({QString::fromLatin1(KActivityColumns[c].Key), FLinks.Grid->isColumnHidden(c)
                                                                          ? double(KActivityColumns[c].Width)
                                                                          : double(FLinks.Grid->columnWidth(c))});
    return FormatColumnWidths(columns);
}

void TRigTabActivity::ApplyTheme(bool AIsDark)
{
    QTableView* g = FLinks.Grid;
    if (!g)
        return;
    using namespace Theme::Manager;
    const TThemePalette p = GetThemePalette(AIsDark);
    const auto hex = [](TAlphaColor AColor) { return ColorToHtmlHex(AColor); };
    // Updates are held back until the end, so the changes to fonts, heights and style sheets are
    // painted together.
    g->setUpdatesEnabled(false);
    g->verticalHeader()->setDefaultSectionSize(27);
    // The header row is the header view here, not row 0.
    g->horizontalHeader()->setFixedHeight(30);
    if (FActivityDelegate)
        FActivityDelegate->SetDark(AIsDark);
    g->setFont(UiFont(11.5));
    g->horizontalHeader()->setFont(UiFont(11, true));
    g->setAlternatingRowColors(true);
    // The eight colours are filled in by one arg call, in the order %1 to %8. Some serve twice: %2
    // colours alternate rows and the header, %4 the grid lines and the header borders.
    g->setStyleSheet(QStringLiteral("QTableView { background: %1; alternate-background-color: %2; color: %3;"
                                    " gridline-color: %4; border: none; selection-background-color: %5;"
                                    " selection-color: %6; }"
                                    "QTableView::item:selected, QTableView::item:focus { background: %5; color: %6;"
                                    " border: 1px solid %7; }"
                                    "QHeaderView::section { background: %2; color: %8; border: none;"
                                    " border-right: 1px solid %4; border-bottom: 1px solid %4; padding: 2px 6px; }")
                         .arg(hex(p.CardBackground), hex(p.SubtleSurface), hex(p.PrimaryText), hex(p.DividerLine),
                              hex(p.SelectionFill), hex(p.SelectionText), hex(p.SelectionBorder),
                              hex(p.SecondaryText)));
    // Both scroll bars get their own style sheet, built from the same palette.
    const QString scrollBar = SlimScrollBarStyleSheet(p.CardBackground, p.SecondaryButtonBorder);
    g->verticalScrollBar()->setStyleSheet(scrollBar);
    g->horizontalScrollBar()->setStyleSheet(scrollBar);
    g->setUpdatesEnabled(true);
    g->viewport()->update();
}

} // namespace View::RigControl
